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
#include <vector>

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
        // libplist finds a key of a dictionary it read from a binary list by a linear search, so a lookup per
        // book would take minutes at 50,000 books: the root is walked once instead.
        if (plist_is_binary(data.constData(), uint32_t(data.size()))) {
            std::vector<QString> names;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(root, &iter);
            for (;;) {
                char *key = nullptr;
                plist_t book = nullptr;
                plist_dict_next_item(root, iter, &key, &book);
                if (!book)
                    break;
                const QByteArray text(key);
                std::free(key);
                bool number = text.startsWith("audiobook");
                const qsizetype index = number ? text.mid(9).toLongLong(&number) : -1;
                if (!number || index < 0 || index > 100000000)
                    continue;
                if (size_t(index) >= names.size())
                    names.resize(size_t(index) + 1);
                char *name = nullptr;
                plist_get_string_val(plist_dict_get_item(book, "name"), &name);
                names[size_t(index)] = QString::fromUtf8(name);
                std::free(name);
            }
            std::free(iter);
            for (const QString &name : names)
                titles.append(name);
        }
        for (int i = 0; titles.isEmpty(); ++i) {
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

