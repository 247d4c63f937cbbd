#pragma once

// How the window's choices read and which of them answer: what changes an export lies still
// while one runs, to the eye and to a screen reader.
#include <QString>

namespace steadix {

struct MainWindowUi;

// The source, the folder, the audio and the keyframe choices answer unless `busy`; "Hapus" stays
// for a `list`'s waiting rows.
void enable_choices(MainWindowUi& ui, bool busy, bool list);

// The preset buttons with `preset` checked. With a video shown (`has_video`) that cannot have
// 1080 (`allow_1080` false), 1080 reads dim and says why; unselected, 720 always reads in TEXT.
void show_preset_buttons(MainWindowUi& ui, const QString& preset, bool has_video, bool allow_1080,
                         bool busy);

}  // namespace steadix
