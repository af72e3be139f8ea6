/*
 * Runs the body on the arguments, then ends the process with its code.
 */
#include "app/program_body.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  tarnvex::app::EndProcess(tarnvex::app::RunProgram(tarnvex::console::Arguments(argc, argv)));
}
