#include "res/Strings.h"
