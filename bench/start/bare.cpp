// The bare side of the start benchmark, a program of its own that loads nothing of the player: a Qt window
// of the tablet's size with a search field over a QListView of the bundled catalogue's titles (read with
// libplist from the same resource the player has). Started by bench-start; prints its figures.
#include "StartFigures.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWidget>

#include <plist/plist.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList titles;
    {
        QFile input(QStringLiteral(":/ListAlbum.plist"));
        if (!input.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray data = input.readAll();
        plist_t root = nullptr;
        plist_from_memory(data.constData(), uint32_t(data.size()), &root);
        for (int i = 0;; ++i) {
            plist_t book = plist_dict_get_item(root, QByteArray("audiobook").append(QByteArray::number(i)));
            if (!book)
                break;
            char *name = nullptr;
            plist_get_string_val(plist_dict_get_item(book, "name"), &name);
            titles.append(QString::fromUtf8(name));
            std::free(name);
        }
        plist_free(root);
    }
    QStringListModel model(titles);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *list = new QListView;
    list->setModel(&model);
    layout->addWidget(field);
    layout->addWidget(list);
    PaintWatch watch;
    list->viewport()->installEventFilter(&watch);
    window.resize(768, 1004);
    window.show();
    watch.waitForPaintWhen([&] { return model.rowCount() > 0; });
    idleAndReport(monotonicNs(), model.rowCount());
    return 0;
}
