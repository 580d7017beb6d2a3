// brevik, the Kestrova conversion wizard.
#include "wizard/brevik_entry.h"

int main(int argc, char** argv) { return brevik_main(argc, argv); }
