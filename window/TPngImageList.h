#pragma once

#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QVector>

#include <future>

// An image list of PNG pictures read by index, as the window kit's PNG image
// list offers. A picture is decoded the first time it is asked for and kept:
// the window shows one model picture at a time, and decoding all of them
// while the window is built was a visible part of the program's start.
class TPngImageList
{
public:
    ~TPngImageList();

    // Appends the picture at fileName (a resource path such as ":/models/model0.png").
    void Add(const QString &fileName);
    int Count() const { return int(m_fileNames.size()); }

    // The picture at index; a null pixmap outside the list.
    QPixmap value(int index) const;
    QPixmap operator[](int index) const { return value(index); }

    // Starts decoding the picture at index on a thread of its own, for a
    // caller that will ask for it after a wait (an exchange with the device):
    // value() then takes it as decoded. Nothing for a picture decoded or
    // being decoded, or outside the list.
    void Prefetch(int index);

private:
    QStringList m_fileNames;
    mutable QVector<QPixmap> m_decoded; // null until first asked for
    int m_fetching = -1;                 // the index being prefetched, or -1
    mutable std::future<QImage> m_fetched;
};
