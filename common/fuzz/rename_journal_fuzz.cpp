// libFuzzer target: the journal a layer rename keeps beside the layer's
// header, as the next operation on the layer reads it to learn which files
// a killed rename left pending (rename_journal::pending_files).  The input
// is the journal's bytes as they stand at its name.  Whatever the bytes,
// the reading ends; a journal is taken only when it begins with its first
// line and a whole "begin" line of this layer, and every file it then
// lists is the layer's own header or a field of a whole line of the input,
// each once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rename_journal.h"

namespace {

const int32_t PRODUCT = 7;

// The fuzzing's own directory, removed when the run ends.
std::string directory, journal;
void remove_directory() {
  unlink(journal.c_str());
  rmdir(directory.c_str());
}

// The fields of the input's whole lines (a last line without its line
// feed is no line of the journal).
std::vector<std::string> whole_line_fields(const std::string &text) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
  }
  return fields;
}

bool listed_once_from(const std::vector<std::string> &paths, const std::string &header,
                      const std::vector<std::string> &fields) {
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].empty()) return false;
    for (size_t j = 0; j < i; ++j)
      if (paths[j] == paths[i]) return false;
    bool known = paths[i] == header;
    for (const std::string &field : fields) known = known || field == paths[i];
    if (!known) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  user_msg.destination = UM_NOWHERE;
  if (directory.empty()) {
    char model[] = "/tmp/orven_fuzz_rename_XXXXXX";
    if (mkdtemp(model) == nullptr) abort();
    directory = model;
    atexit(remove_directory);
  }
  // Group 0 has no directory of its own: the journal is looked for beside
  // the header alone.
  const std::string header = directory + "/layer.hdr";
  const std::vector<std::string> places = rename_journal::places(0, PRODUCT, header);
  if (places.empty()) abort();
  journal = places.back();
  if (journal.compare(0, directory.size() + 1, directory + "/") != 0) abort();

  const std::string text(reinterpret_cast<const char *>(data), size);
  FILE *file = fopen(journal.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = size == 0 || fwrite(data, 1, size, file) == size;
  if (fclose(file) != 0 || !written) return 0;

  std::vector<std::string> files, headers;
  const bool found = rename_journal::pending_files(0, PRODUCT, header, &files, &headers);
  if (found) {
    const std::string first = "ORVEN layer rename\nbegin\t";
    if (text.compare(0, first.size(), first) != 0) abort();
    const std::vector<std::string> fields = whole_line_fields(text);
    if (headers.empty() || headers[0] != header) abort();
    if (!listed_once_from(headers, header, fields)) abort();
    if (!listed_once_from(files, "", fields)) abort();
  } else if (!files.empty() || !headers.empty()) {
    abort();
  }
  // Read only: the journal is as it was written.
  struct stat st;
  if (lstat(journal.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != size) abort();
  unlink(journal.c_str());
  return 0;
}
