#include "popup_geometry.h"
