// Shared set-up of the knowledge base's tests.
#pragma once
#include "engine/tests/support.h"
