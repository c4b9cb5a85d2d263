// Learns the size of chosen picture files by decoding them on background
// threads, and hands them back in the order they were chosen, so the window
// never waits for a decoder. Files no decoder accepts are dropped silently.
#pragma once

#include <QObject>
#include <QSize>
#include <QStringList>
#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace qelvar::ui {

// The picture's size, or nothing when it cannot be decoded.
using SizeDecoder = std::function<std::optional<QSize>(const QString& path)>;

class PictureAdder : public QObject {
    Q_OBJECT
public:
    // `decode` runs on the background threads; the kit's decoder unless a test gives another.
    explicit PictureAdder(QObject* parent = nullptr, SizeDecoder decode = {});
    ~PictureAdder() override;

    // Queues the files behind any still being decoded; `folders` gives
    // each its batch folder under the destination (none: the destination).
    void add(const QStringList& paths, const QStringList& folders = {});
    // Drops every file not yet handed back: those waiting are never decoded,
    // and what the decodes under way find is thrown away.
    void cancel();
    bool isBusy() const { return !m_queue.empty(); }

signals:
    // One decoded file, in the order the files were added.
    void pictureReady(const QString& path, QSize size, const QString& folder);
    // A file no decoder accepts, in its place in the order.
    void pictureUnreadable(const QString& path);
    // Every queued file has been handed back or dropped.
    void finished();

private:
    struct Entry {
        QString path;
        QString folder;
        bool done = false;
        std::optional<QSize> size;
    };
    void takeResult(std::uint64_t ticket, std::optional<QSize> size);

    SizeDecoder m_decode;
    QThreadPool m_decoders;
    std::deque<Entry> m_queue;
    std::uint64_t m_firstTicket = 0;  // ticket of m_queue.front()
};

// The picture's size as the kit decodes it, or nothing when it cannot.
std::optional<QSize> decodePictureSize(const QString& path);

}  // namespace qelvar::ui
