#pragma once
// The rows of the Events view: each row holds a snapshot of what it shows and the alert's
// id, never a pointer into the alert list, so a pull that replaces the list cannot leave a
// row reading a freed alert.

#include "ZEL.Events.Filter.h"

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZEL {

class TZELEvent;

// One row: what it shows and what the filter reads.
struct TEventRow {
  std::string ID;
  QString Caption;
  QString Text;
  QString Source;  // the originator's name
  TFilterSubject Subject;
};

class TEventsRowModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum TRole {
    CaptionRole = Qt::DisplayRole,
    TextRole = Qt::UserRole + 1,
    SourceRole,
    ReceivedAtRole,  // the alert's time in the user's format
    StateRole,       // TEventAlertState as int
    ActiveRole,
    ViewedRole,
    IDRole
  };

  // The longest caption, text or source a row keeps (bytes of UTF-8); longer ones are cut.
  static constexpr std::size_t cMaxRowText = 512;

  explicit TEventsRowModel(QObject* AParent = nullptr);

  // A row filled from an alert; AOriginatorEdgeID is the edge its originator belongs to.
  static TEventRow RowOf(const TZELEvent& AEvent, std::string AOriginatorEdgeID);

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& AIndex, int ARole) const override;

  const TEventRow& Row(int ARow) const { return FRows[static_cast<std::size_t>(ARow)]; }
  // The first row with the alert id, or -1.
  int IndexOf(const std::string& AID) const;

  // Replaces every row in one step.
  void Reset(std::vector<TEventRow> ARows);
  void Add(TEventRow ARow, bool AToTop);
  // Puts a row a catch-up brought where a pull lists it: right before the row of ANextID (the
  // alert the answer lists after it); else after the row of APreviousID (the nearest it lists
  // before it) and the rows newer than it below that one; else before the first row older
  // than it. The row's place.
  int AddInPlace(TEventRow ARow, const std::string& ANextID = {}, const std::string& APreviousID = {});
  // Removes the first row with the id; false when there is none.
  bool Remove(const std::string& AID);
  void Update(int ARow, TEventRow AValue);

private:
  void RebuildPlaces();
  // A row put between two others: numbers move for the few rows put in between, not for all.
  void InsertBetween(int ARow, TEventRow AValue);
  // The rows put in between since the rows were numbered that stand above the numbered row
  // ANumbered (its place less FTopPlace).
  std::int64_t BetweenAbove(std::int64_t ANumbered) const;

  std::deque<TEventRow> FRows;  // a live alert goes to the top in constant time
  // Where each id's first row is, as a number that stays put while rows are added at either
  // end: the numbered rows carry FTopPlace + 0, 1, 2... from the top. A history entry or a
  // state change finds its row in constant time, also on 100,000 rows; a removal numbers the
  // rows again.
  std::unordered_map<std::string, std::int64_t> FPlaces;
  std::int64_t FTopPlace = 0;
  // The rows a catch-up put between others since the rows were numbered, from the top: each
  // one's row + FTopPlace. A numbered row stands below its number by those above it. Numbered
  // again once they are many, so a lookup and an insertion cost about their count.
  struct TBetweenRow {
    std::int64_t Place;
    std::string ID;
  };
  std::vector<TBetweenRow> FBetween;
  std::unordered_set<std::string> FBetweenFirst;  // ids whose first row is one of FBetween
};

}  // namespace ZEL
