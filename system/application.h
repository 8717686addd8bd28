// The application's name and its start chain, built with the reasoning
// modules.
#pragma once
#include "reasoning/application.h"
