#include "ffmpeg_engine.h"

namespace steadix {
// placeholder: implemented by the engine work
bool Probe::is_1080_or_higher() const {
    return false;
}
QString Probe::suggested_preset() const {
    return QStringLiteral("720");
}
const Preset& preset_for(const QString&) {
    return PRESETS[0];
}
FfmpegEngine::FfmpegEngine() {}
FfmpegEngine::FfmpegEngine(const ToolSearchPlaces&) {}
FfmpegEngine::FfmpegEngine(std::optional<QString> f, std::optional<QString> p)
    : ffmpeg(std::move(f)), ffprobe(std::move(p)) {}
bool FfmpegEngine::ready() const {
    return false;
}
QString FfmpegEngine::qris_image_path() const {
    return {};
}
std::expected<Probe, QString> FfmpegEngine::probe(const QString&) const {
    return std::unexpected(QStringLiteral("todo"));
}
double FfmpegEngine::_parse_fps(const QString&) {
    return 0.0;
}
QStringList FfmpegEngine::build_cmd(const QString&, const QString&, int, double, bool, int, int,
                                    int) const {
    return {};
}
std::expected<Probe, QString> parse_probe_json(const QString&, const QByteArray&) {
    return std::unexpected(QStringLiteral("todo"));
}
}  // namespace steadix
