// Compound strings of Latin-1 text drawn in a font the render table names by
// tag.  Motif takes the tag of a string made by XmStringCreate both for the
// rendition and for the character set, and a drag of a label's text (a
// middle-button press on it) then fails to convert a "character set" such
// as "MED", with warnings on standard error.  Here the tag names the
// rendition only and the text carries the character set it is written in.
#include <cstring>

#include "common_motif.h"

namespace {

const char LATIN1[] = "ISO8859-1";

XmString component(XmStringComponentType type, const char *value, size_t length) {
  return XmStringComponentCreate(type, static_cast<unsigned int>(length),
                                 const_cast<char *>(value));
}

}  // namespace

XmString latin1_compound_string(const char *text, const char *tag) {
  if (text == nullptr) text = "";
  if (tag == nullptr) tag = XmFONTLIST_DEFAULT_TAG;
  XmString result = component(XmSTRING_COMPONENT_RENDITION_BEGIN, tag, strlen(tag));
  result = XmStringConcatAndFree(result,
                                 component(XmSTRING_COMPONENT_CHARSET, LATIN1, sizeof LATIN1 - 1));
  // Each line feed breaks the line, as XmStringCreateLtoR does.
  for (const char *line = text;;) {
    const char *end = strchr(line, '\n');
    size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
    // An empty text keeps its segment, so a label keeps a line's height.
    if (length > 0 || line == text)
      result = XmStringConcatAndFree(result, component(XmSTRING_COMPONENT_TEXT, line, length));
    if (end == nullptr) break;
    result = XmStringConcatAndFree(result, XmStringSeparatorCreate());
    line = end + 1;
  }
  return XmStringConcatAndFree(result,
                               component(XmSTRING_COMPONENT_RENDITION_END, tag, strlen(tag)));
}
