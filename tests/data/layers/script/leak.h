// A file of script/ that includes from translation/, above it: the layer
// check must refuse this tree.
#include "translation/txt_writer.h"
