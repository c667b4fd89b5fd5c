// SPDX-License-Identifier: MIT
#include "res/Strings.h"
