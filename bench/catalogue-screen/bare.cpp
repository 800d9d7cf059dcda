// The bare side of the catalogue-screen benchmark, a program of its own that loads nothing of the player:
// libplist's parse of the catalogue, the titles in a QStringListModel behind a QSortFilterProxyModel
// (case-blind fixed-string filter), in a painted QListView under a QLineEdit. Started by bench-catalogue-screen
// as `catalogue-screen-bare FILE`; prints its figures.
#include "InputProbe.h"
#include "SideFigures.h"

#include <QApplication>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWidget>

#include <plist/plist.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    QApplication app(argc, argv);
    QStringList titles;
    {
        QFile input(file);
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
    QSortFilterProxyModel filter;
    filter.setSourceModel(&model);
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *list = new QListView;
    list->setUniformItemSizes(true);
    list->setModel(&filter);
    layout->addWidget(field);
    layout->addWidget(list);
    QObject::connect(field, &QLineEdit::textChanged, &filter, &QSortFilterProxyModel::setFilterFixedString);
    PaintWatch watch;
    InputProbe probe;
    list->viewport()->installEventFilter(&watch);
    window.resize(768, 1004);
    window.show();
    watch.waitForPaint();
    const long long firstRowsAt = monotonicNs();
    probe.stop(200);
    const double keystroke = timeLastKeystroke(field, watch);
    report(firstRowsAt, keystroke, probe.worstWait, model.rowCount(), filter.rowCount());
    return 0;
}

