#include "conversion_worker.h"

namespace steadix {
// placeholder: implemented by the worker work
std::optional<double> parse_time_position(QStringView) {
    return std::nullopt;
}
void run_conversion(const ConversionJob&, const CancelFlag&, const PostFn& post) {
    post(ErrorMsg{QStringLiteral("todo")});
}
void start_conversion_thread(ConversionJob, std::shared_ptr<const CancelFlag>, PostFn) {}
}  // namespace steadix
