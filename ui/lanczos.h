#pragma once
// placeholder: Lanczos-3 resampling
