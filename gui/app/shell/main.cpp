/*
 * Hands the process's arguments to run_app and returns its exit code as the program's.
 */
#include "app/shell/app_run.h"

int main(int argc, char** argv) {
  return tw::gui::run_app(argc, argv);
}
