#include "TPngImageList.h"

#include <QImageReader>

void TPngImageList::Add(const QString &fileName)
{
    m_fileNames.append(fileName);
    m_decoded.append(QPixmap());
}

QPixmap TPngImageList::value(int index) const
{
    if (index < 0 || index >= m_fileNames.size())
        return QPixmap();
    QPixmap &picture = m_decoded[index];
    if (picture.isNull()) {
        // As PNG outright: a guess at the format loads every image format
        // plugin to ask it.
        QImageReader reader(m_fileNames.at(index), "png");
        reader.setAutoDetectImageFormat(false);
        picture = QPixmap::fromImageReader(&reader);
    }
    return picture;
}
