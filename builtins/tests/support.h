// Shared set-up of the built-in library's tests.
#pragma once
#include "engine/tests/support.h"
