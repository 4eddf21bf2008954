#include "TPngImageList.h"

#include <QImageReader>

namespace {

QImage decode(const QString &fileName)
{
    // As PNG outright: a guess at the format loads every image format
    // plugin to ask it.
    QImageReader reader(fileName, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

TPngImageList::~TPngImageList()
{
    if (m_fetched.valid())
        m_fetched.wait();
}

void TPngImageList::Add(const QString &fileName)
{
    m_fileNames.append(fileName);
    m_decoded.append(QPixmap());
}

void TPngImageList::Prefetch(int index)
{
    if (index < 0 || index >= m_fileNames.size() || !m_decoded[index].isNull() || m_fetched.valid())
        return;
    // An image, not a pixmap: the pixmap is made on the window's thread.
    // With no thread to be had, it is decoded when it is asked for.
    m_fetched = std::async(std::launch::async | std::launch::deferred, decode, m_fileNames.at(index));
    m_fetching = index;
}

QPixmap TPngImageList::value(int index) const
{
    if (index < 0 || index >= m_fileNames.size())
        return QPixmap();
    QPixmap &picture = m_decoded[index];
    if (picture.isNull()) {
        const bool fetched = m_fetched.valid() && m_fetching == index;
        picture = QPixmap::fromImage(fetched ? m_fetched.get() : decode(m_fileNames.at(index)));
    }
    return picture;
}
