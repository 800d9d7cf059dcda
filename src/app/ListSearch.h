#pragma once

#include "platform/kit/SearchBar.h"
#include "platform/kit/TableView.h"

#include <QList>
#include <QString>

// The search mode of a list with a search field above it (the catalogue, the library, the playlists): whether
// the list shows search results, the results, and what the field's events do to the list. While searching
// with no result the list shows two placeholder rows, the second saying "No Results".
template <typename Item> class ListSearch
{
public:
    bool isSearchOn() const { return m_searchOn; }
    void setSearchOn(bool on) { m_searchOn = on; }
    QList<Item> &results() { return m_results; }
    const QList<Item> &results() const { return m_results; }

    bool showsNoResults() const { return m_searchOn && m_results.isEmpty(); }
    int numberOfRows(qsizetype listSize) const
    {
        if (m_searchOn)
            return m_results.isEmpty() ? 2 : int(m_results.size());
        return int(listSize);
    }

    // Editing begins: search mode on; the list scrolls only when there are results; the cancel button slides
    // in.
    void beginEditing(SearchBar *searchBar, TableView *table)
    {
        m_searchOn = true;
        table->setScrollEnabled(!m_results.isEmpty());
        searchBar->setShowsCancelButton(true, true);
    }
    // Every keystroke: a new search for a text, or the whole list without scrolling for none; then the list
    // is drawn again.
    template <typename Search> void textChanged(const QString &text, TableView *table, Search search)
    {
        m_results.clear();
        m_searchOn = !text.isEmpty();
        table->setScrollEnabled(m_searchOn);
        if (m_searchOn)
            search();
        table->reloadData();
    }
    // The field gives the keyboard up: the cancel button slides out.
    bool shouldEndEditing(SearchBar *searchBar)
    {
        searchBar->setShowsCancelButton(false, true);
        return true;
    }
    // Cancel: the text goes, the whole list shows and scrolls again, the keyboard goes away.
    void cancel(SearchBar *searchBar, TableView *table)
    {
        searchBar->setShowsCancelButton(false, true);
        searchBar->setText(QString());
        m_searchOn = false;
        table->setScrollEnabled(true);
        searchBar->resignFirstResponder();
        table->reloadData();
    }

private:
    bool m_searchOn = false;
    QList<Item> m_results;
};
