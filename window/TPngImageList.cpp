#include "TPngImageList.h"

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
    if (picture.isNull())
        picture.load(m_fileNames.at(index), "PNG");
    return picture;
}
