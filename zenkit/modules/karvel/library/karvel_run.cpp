// Starting the programs: a program's colour themes set up once per run,
// its colour information file written before every start, and the program
// started by name through the search path, detached in its own session.
// Each is given an argument vector, never a shell line: the configuration
// extension comes from the command line and is passed on as one argument.
#include <string>
#include <vector>

#include "common_external.h"
#include "common_system.h"
#include "karvel.h"

namespace {

const char FUNCTION[] = "run_app";

// Step 1: the row's themes: read/write cells, and the legend colours of
// the row's loaded layer.
void set_up_colors(ProgramListStructureTg *program) {
  if (program->bActive || program->Themes[0] == 0) return;
  for (const int *theme = program->Themes; *theme != 0; ++theme) {
    grab_them_colors(app, *theme);
    if (glays[*theme].idx != 0) load_sample_colors(app, glays[*theme].idx);
  }
  program->bActive = True;
}

}  // namespace

std::vector<std::string> karvel_program_arguments(int row) {
  return {proglist[row].basename, std::string("-a") + (color_extn != nullptr ? color_extn : ""),
          std::string("-c") + (config_extn != nullptr ? config_extn : "")};
}

std::string karvel_program_command(int row) {
  std::string command;
  for (const std::string &argument : karvel_program_arguments(row)) command += argument + " ";
  return command + "&";
}

std::vector<std::string> karvel_admin_arguments(void) {
  return {"KARVEL_systems", "-ZENKIT"};
}

std::string karvel_admin_command(void) {
  return "KARVEL_systems -ZENKIT &";
}

int run_app(int row) {
  if (row < KARVEL_QUENDA || row >= KARVEL_PROGRAMS) return -1;
  ProgramListStructureTg *program = &proglist[row];
  // Step 1: colours once per run
  set_up_colors(program);
  // Step 2: the colour information file, before every start; a file that
  // cannot be written is reported by the writer and the program starts all
  // the same
  make_attrib_file(app, program->pathname, program->basename, color_extn, program->Themes);
  // Step 3: the program
  if (start_detached(karvel_program_arguments(row), nullptr)) return 0;
  std::string text = "Cannot execute " + karvel_program_command(row);
  xerror(app, FUNCTION, text.c_str());
  return -1;
}
