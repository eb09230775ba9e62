/*
 * Keeps the list of rows the Events view shows as a filtered, single-column view of the row model,
 * with no copies of row data. Each shown row is stored as its source row number plus FBase,
 * ascending, so a binary search maps either way. Source inserts, removals and data changes are
 * applied in place. Resets, layout changes and moves of the source become one reset here, followed
 * by a full Rebuild. A change to the search text or the raw filter does the same.
 */
#include "ZEL.Events.RowFilter.h"

#include <algorithm>
#include <vector>

namespace ZEL {

TEventsRowFilter::TEventsRowFilter(TEventsRowModel* ASource, QObject* AParent)
    : QAbstractProxyModel(AParent), FRows(ASource) {
  QAbstractProxyModel::setSourceModel(ASource);
  connect(ASource, &QAbstractItemModel::rowsInserted, this, &TEventsRowFilter::SourceRowsInserted);
  connect(ASource, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TEventsRowFilter::SourceRowsAboutToBeRemoved);
  connect(ASource, &QAbstractItemModel::rowsRemoved, this, &TEventsRowFilter::SourceRowsRemoved);
  connect(ASource, &QAbstractItemModel::dataChanged, this, &TEventsRowFilter::SourceDataChanged);
  // A reset or a new order of the source is a reset here; the rows never move otherwise.
  const auto LBegin = [this] { beginResetModel(); };
  const auto LEnd = [this] {
    Rebuild();
    endResetModel();
  };
  connect(ASource, &QAbstractItemModel::modelAboutToBeReset, this, LBegin);
  connect(ASource, &QAbstractItemModel::modelReset, this, LEnd);
  connect(ASource, &QAbstractItemModel::layoutAboutToBeChanged, this, LBegin);
  connect(ASource, &QAbstractItemModel::layoutChanged, this, LEnd);
  connect(ASource, &QAbstractItemModel::rowsAboutToBeMoved, this, LBegin);
  connect(ASource, &QAbstractItemModel::rowsMoved, this, LEnd);
  // Without this the proxy would start empty over a source that already holds rows.
  Rebuild();
}

// A new filter is one reset of the rows shown, not an announcement per run of hidden rows:
// the list view would lay itself out again for each.
void TEventsRowFilter::SetRawFilter(TRawFilter AFilter) {
  beginResetModel();
  FRawFilter = std::move(AFilter);
  Rebuild();
  endResetModel();
}

void TEventsRowFilter::SetSearchText(const QString& AText) {
  // The same text again costs no reset, so the view keeps its layout.
  if (AText == FSearch) return;
  beginResetModel();
  FSearch = AText;
  Rebuild();
  endResetModel();
}

bool TEventsRowFilter::MatchesSearch(const TEventRow& ARow, const QString& AText) {
  return AText.isEmpty() || ARow.Caption.contains(AText, Qt::CaseInsensitive) ||
         ARow.Text.contains(AText, Qt::CaseInsensitive) || ARow.Source.contains(AText, Qt::CaseInsensitive);
}

bool TEventsRowFilter::Accepts(int ASourceRow) const {
  const TEventRow& LRow = FRows->Row(ASourceRow);
  if (FRawFilter && !FRawFilter(LRow)) return false;
  return MatchesSearch(LRow, FSearch);
}

void TEventsRowFilter::Rebuild() {
  FShown.clear();
  // Every number is written afresh, so the offset can start over at zero.
  FBase = 0;
  const int LCount = FRows->rowCount();
  for (int i = 0; i < LCount; ++i)
    if (Accepts(i)) FShown.push_back(i);
}

// Adding FBase turns the source row into the stored form, so std::lower_bound works on the raw
// numbers.
int TEventsRowFilter::LowerBound(int ASourceRow) const {
  return static_cast<int>(std::lower_bound(FShown.begin(), FShown.end(), ASourceRow + FBase) - FShown.begin());
}

// Example: FShown {0,1,5}, FBase 0, one row inserted at source row 0. LFrom is index 0, and zero
// entries lie before it against three after, so only FBase becomes -1. The source rows then read
// 1,2,6, and no entry was touched.
void TEventsRowFilter::Shift(int ASourceRow, int ADelta) {
  const auto LFrom = FShown.begin() + LowerBound(ASourceRow);
  // The shorter side's numbers change: the rows after move by themselves, or the offset
  // moves every row and the rows before are moved back (a row a catch-up puts near the top).
  if (LFrom - FShown.begin() < FShown.end() - LFrom) {
    FBase -= ADelta;
    for (auto LIt = FShown.begin(); LIt != LFrom; ++LIt) *LIt -= ADelta;
    return;
  }
  for (auto LIt = LFrom; LIt != FShown.end(); ++LIt) *LIt += ADelta;
}

// --- the source's changes ------------------------------------------------------------------

void TEventsRowFilter::SourceRowsInserted(const QModelIndex& AParent, int AFirst, int ALast) {
  if (AParent.isValid()) return;
  // The existing entries are moved first, so the rows now after ALast have their new numbers.
  // LowerBound(AFirst) then finds the slot just before them.
  Shift(AFirst, ALast - AFirst + 1);
  std::vector<qint64> LNew;
  for (int i = AFirst; i <= ALast; ++i)
    if (Accepts(i)) LNew.push_back(i + FBase);
  if (LNew.empty()) return;
  const int LAt = LowerBound(AFirst);
  beginInsertRows(QModelIndex(), LAt, LAt + static_cast<int>(LNew.size()) - 1);
  FShown.insert(FShown.begin() + LAt, LNew.begin(), LNew.end());
  endInsertRows();
}

void TEventsRowFilter::SourceRowsAboutToBeRemoved(const QModelIndex& AParent, int AFirst, int ALast) {
  if (AParent.isValid()) return;
  // The entries go while the source still has the rows and the old numbers hold. LowerBound(ALast
  // + 1) is one past the last entry in the range.
  const int LFrom = LowerBound(AFirst);
  const int LTo = LowerBound(ALast + 1);
  if (LFrom == LTo) return;
  beginRemoveRows(QModelIndex(), LFrom, LTo - 1);
  FShown.erase(FShown.begin() + LFrom, FShown.begin() + LTo);
  endRemoveRows();
}

void TEventsRowFilter::SourceRowsRemoved(const QModelIndex& AParent, int AFirst, int ALast) {
  if (AParent.isValid()) return;
  // The entries of the removed range are already gone, so ALast + 1 in the old numbering marks
  // exactly the rows that move up by the count.
  Shift(ALast + 1, -(ALast - AFirst + 1));
}

// A changed row is tested again on its own: it may come into view or leave it.
void TEventsRowFilter::SourceDataChanged(const QModelIndex& ATopLeft, const QModelIndex& ABottomRight,
                                         const QList<int>& ARoles) {
  if (!ATopLeft.isValid() || ATopLeft.parent().isValid()) return;
  for (int LRow = ATopLeft.row(); LRow <= ABottomRight.row(); ++LRow) {
    // LowerBound is asked again for each row, because an insert or removal in an earlier pass
    // moves the positions after it.
    const int LAt = LowerBound(LRow);
    // The equality test tells a shown row from the place where a hidden one would be inserted.
    const bool LShown = LAt < rowCount() && SourceRowOf(LAt) == LRow;
    const bool LAccepted = Accepts(LRow);
    if (LShown && !LAccepted) {
      beginRemoveRows(QModelIndex(), LAt, LAt);
      FShown.erase(FShown.begin() + LAt);
      endRemoveRows();
    } else if (!LShown && LAccepted) {
      beginInsertRows(QModelIndex(), LAt, LAt);
      FShown.insert(FShown.begin() + LAt, LRow + FBase);
      endInsertRows();
    } else if (LShown) {
      const QModelIndex LIndex = index(LAt, 0);
      // The proxy has one column, so only column 0 of the row is reported, with the source's
      // roles.
      emit dataChanged(LIndex, LIndex, ARoles);
    }
  }
}

// --- the proxy's shape: one flat column --------------------------------------------------------

QModelIndex TEventsRowFilter::mapToSource(const QModelIndex& AProxy) const {
  // An index from another model, or a row past the end, maps to an invalid index.
  if (!AProxy.isValid() || AProxy.model() != this || AProxy.row() >= rowCount()) return {};
  return FRows->index(SourceRowOf(AProxy.row()), AProxy.column());
}

QModelIndex TEventsRowFilter::mapFromSource(const QModelIndex& ASource) const {
  if (!ASource.isValid() || ASource.model() != FRows || ASource.parent().isValid()) return {};
  const int LAt = LowerBound(ASource.row());
  // A source row that is filtered out has no proxy index.
  if (LAt >= rowCount() || SourceRowOf(LAt) != ASource.row()) return {};
  return index(LAt, ASource.column());
}

QModelIndex TEventsRowFilter::index(int ARow, int AColumn, const QModelIndex& AParent) const {
  if (AParent.isValid() || ARow < 0 || ARow >= rowCount() || AColumn < 0 || AColumn >= columnCount()) return {};
  return createIndex(ARow, AColumn);
}

QModelIndex TEventsRowFilter::parent(const QModelIndex&) const { return {}; }

int TEventsRowFilter::rowCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : static_cast<int>(FShown.size());
}

int TEventsRowFilter::columnCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : 1; }

bool TEventsRowFilter::hasChildren(const QModelIndex& AParent) const { return !AParent.isValid() && !FShown.empty(); }

}  // namespace ZEL
