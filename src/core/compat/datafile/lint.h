// Where the editor window looks for lint; lint lives in check/ now.
#pragma once

#include "check/lint.h"
