#include "ui/PictureAdder.h"

#include "engine/source/PictureSizes.h"
#include "ui/EnginePath.h"

#include <QMetaObject>

namespace qelvar::ui {

std::optional<QSize> decodePictureSize(const QString& path) {
    // Every row is read, so a damaged file is left out, but none is held:
    // a picture of any size that the run can cut is listed.
    if (const auto size = ReadPictureSize(toEnginePath(path))) return QSize(int(size->width), int(size->height));
    return std::nullopt;
}

namespace {

// Nothing may leave a pool thread: a file whose decode fails in any way is a
// file no decoder accepts. The answer is returned from inside the handler
// rather than left in a variable set before the try: GCC 12 at -O2 drops the
// empty value stored before a throwing call that returns in registers, so
// after the catch such a variable held whatever the thread's stack held
// there, now and then a "size" for a file that threw.
std::optional<QSize> sizeOrNothing(const SizeDecoder& decode, const QString& path) noexcept {
    try {
        return decode(path);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

PictureAdder::PictureAdder(QObject* parent, SizeDecoder decode)
    : QObject(parent), m_decode(decode ? std::move(decode) : SizeDecoder(decodePictureSize)) {}

PictureAdder::~PictureAdder() {
    // Results are posted to this object, so no decode may outlive it.
    m_decoders.clear();
    m_decoders.waitForDone();
}

void PictureAdder::add(const QStringList& paths, const QStringList& folders) {
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        const std::uint64_t ticket = m_firstTicket + m_queue.size();
        m_queue.push_back({path, folders.value(i), false, std::nullopt});
        m_decoders.start([this, ticket, path] {
            const std::optional<QSize> size = sizeOrNothing(m_decode, path);
            QMetaObject::invokeMethod(
                this, [this, ticket, size] { takeResult(ticket, size); }, Qt::QueuedConnection);
        });
    }
}

void PictureAdder::cancel() {
    if (m_queue.empty()) return;
    m_decoders.clear();
    // The tickets handed out so far all fall behind the first one to come.
    m_firstTicket += m_queue.size();
    m_queue.clear();
    emit finished();
}

void PictureAdder::takeResult(std::uint64_t ticket, std::optional<QSize> size) {
    if (ticket < m_firstTicket) return;  // cancelled while it was being decoded
    Entry& entry = m_queue[std::size_t(ticket - m_firstTicket)];
    entry.done = true;
    entry.size = size;
    while (!m_queue.empty() && m_queue.front().done) {
        const Entry ready = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_firstTicket;
        if (ready.size)
            emit pictureReady(ready.path, *ready.size, ready.folder);
        else
            emit pictureUnreadable(ready.path);
    }
    if (m_queue.empty()) emit finished();
}

}  // namespace qelvar::ui
