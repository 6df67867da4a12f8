// A hydrograph window's graph: the flow curve, the mass curve and the
// stepped export curve, each when chosen in Options.  With "Auto Clear" the
// graph is cleared before every drawing; with "Superimpose" later curves are
// drawn over earlier ones on the axes of the first, whose maxima the record
// keeps as texts until the next clear.  Erasing is drawing in the
// background colour.
#include "vog_window_tools.h"

namespace {

// Flags of the toolkit's graph drawing.
enum {
  DRAW_FLOW = 0x42,   // a line and the flow axis on the left
  DRAW_MASS = 0x41,   // a line and the mass-volume axis on the right
  DRAW_ERASE = 0xC0,  // a line in the background colour
  DRAW_TIME = 8       // the time axis
};

vog_draw_step set(const char *key, const std::string &value) {
  vog_draw_step step;
  step.kind = vog_draw_step::SET;
  step.key = key;
  step.value = value;
  return step;
}

vog_draw_step draw(int bits, std::vector<tDD> points) {
  vog_draw_step step;
  step.kind = vog_draw_step::DRAW;
  step.bits = bits;
  step.points = std::move(points);
  return step;
}

// An axis text of the plot in progress, made once per plot.
const char *axis_text(char **text, const char *made) {
  if (*text == nullptr) *text = str_new(made);
  return *text != nullptr ? *text : made;
}

void release_axis_texts(tVOG *record) {
  record->bs_time_text = str_free(record->bs_time_text);
  record->pk_flow_text = str_free(record->pk_flow_text);
  record->pk_mass_text = str_free(record->pk_mass_text);
}

}  // namespace

std::vector<tDD> vog_drawing_copy(const tDD *curve, int32_t n, double factor) {
  std::vector<tDD> copy;
  if (curve == nullptr || n <= 0) return copy;
  copy.resize(static_cast<size_t>(n));
  // The drawn lines start at the origin even when the first ordinate does not.
  copy[0] = {0, 0};
  for (int32_t i = 1; i < n; ++i) copy[i] = {curve[i].x, curve[i].y * factor};
  return copy;
}

std::vector<vog_draw_step> vog_draw_plan(tVOG *record, bool erase, int units) {
  std::vector<vog_draw_step> steps;
  // Step 2: an auto-clearing graph is cleared by the next drawing anyway.
  if (erase && record->bAutoclear) return steps;

  // Step 3: the drawing copies in the display units.
  const double factor = vog_flow_factor(units);
  std::vector<tDD> flow = vog_drawing_copy(record->flowpoly, record->polypairs, factor);
  std::vector<tDD> exported = vog_drawing_copy(record->exportpoly, record->exportpairs, factor);
  std::vector<tDD> mass;
  if (record->masspoly != nullptr && record->polypairs > 0)
    mass.assign(record->masspoly, record->masspoly + record->polypairs);

  struct curve {
    Boolean shown;
    std::vector<tDD> *points;
    bool is_mass;
    int bits;
  };
  const curve curves[] = {{record->view_flow, &flow, false, DRAW_FLOW},
                          {record->view_mass, &mass, true, DRAW_MASS},
                          {record->view_export, &exported, false, DRAW_FLOW}};

  // Step 5a: an auto-clearing drawing starts a new plot.
  if (!erase && record->bAutoclear) {
    steps.push_back(vog_draw_step());  // a CLEAR
    record->is_displayed = False;
    release_axis_texts(record);
  }
  // Step 5b: the time axis of a new plot ends at the base time.
  if (!erase && !record->is_displayed) {
    steps.push_back(set("MAXX", axis_text(&record->bs_time_text, str_double(record->bs_time2))));
    steps.push_back(set("MINX", "0.0"));
  }
  // Steps 4 and 5c: each shown curve on its axis, flow, mass, export.
  for (const curve &c : curves) {
    if (!c.shown || c.points->empty()) continue;
    const char *maximum =
        c.is_mass ? axis_text(&record->pk_mass_text, "100.0")
                  : axis_text(&record->pk_flow_text, str_double(record->pk_flow2 * factor));
    steps.push_back(set("MAXY", maximum));
    steps.push_back(set("MINY", "0.0"));
    steps.push_back(draw(erase ? DRAW_ERASE : c.bits, std::move(*c.points)));
    record->is_displayed = True;
  }
  // Step 5d: the time line, unless erasing
  if (!erase && record->is_displayed) steps.push_back(draw(DRAW_TIME, {}));
  return steps;
}

void vog_draw_run(ADDR graphs, std::vector<vog_draw_step> &steps) {
  for (vog_draw_step &step : steps) switch (step.kind) {
      case vog_draw_step::CLEAR:
        clear_graphs(graphs);
        break;
      case vog_draw_step::SET:
        set_graphs_data(graphs, step.key, step.value.c_str());
        break;
      case vog_draw_step::DRAW:
        draw_graphs(graphs, step.bits, static_cast<int>(step.points.size()),
                    step.points.empty() ? nullptr : step.points.data());
        break;
    }
}

void vog_drawit(tVOG *record, const char *arg) {
  // Step 1: the plan of the drawing, run on the dialog
  if (record == nullptr || record->dialog == nullptr) return;
  const bool erase = arg != nullptr && arg[0] == 'B';
  std::vector<vog_draw_step> steps = vog_draw_plan(record, erase, vog_display_units);
  vog_draw_run(record->dialog, steps);
}
