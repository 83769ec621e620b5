/*
 * Program entry: hands control to run_app and returns its result.
 */
#include "app/run_app.h"

int main() { return vuvudovi::run_app(); }
