#include "lanczos.h"
