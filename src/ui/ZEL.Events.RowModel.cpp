#include "ZEL.Events.RowModel.h"

#include "ZEL.Events.Event.h"

#include <algorithm>

namespace ZEL {

TEventsRowModel::TEventsRowModel(QObject* AParent) : QAbstractListModel(AParent) {}

namespace {

// At most cMaxRowText bytes of AText, cut at a character's start, with an ellipsis when cut:
// a row shows one line, and painting, searching and copying a row must not cost in
// proportion to what an edge chose to send.
QString Bounded(const std::string& AText) {
  constexpr std::size_t LMax = TEventsRowModel::cMaxRowText;
  if (AText.size() <= LMax) return QString::fromStdString(AText);
  std::size_t LCut = LMax;
  while (LCut > 0 && (static_cast<unsigned char>(AText[LCut]) & 0xC0) == 0x80) --LCut;
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(LCut)) + QChar(0x2026);
}

}  // namespace

TEventRow TEventsRowModel::RowOf(const TZELEvent& AEvent, std::string AOriginatorEdgeID) {
  TEventRow LRow;
  LRow.ID = AEvent.ID();
  LRow.Caption = Bounded(AEvent.Caption());
  LRow.Text = Bounded(AEvent.Text());
  LRow.Source = Bounded(AEvent.Originator().Name());
  LRow.Subject.OriginatorID = AEvent.Originator().ID();
  LRow.Subject.OriginatorEdgeID = std::move(AOriginatorEdgeID);
  LRow.Subject.DateTime = AEvent.DateTime();
  LRow.Subject.Active = AEvent.Active();
  LRow.Subject.Viewed = AEvent.Viewed();
  LRow.Subject.State = AEvent.State();
  return LRow;
}

int TEventsRowModel::rowCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
}

QVariant TEventsRowModel::data(const QModelIndex& AIndex, int ARole) const {
  if (!AIndex.isValid() || AIndex.row() < 0 || AIndex.row() >= rowCount()) return {};
  const TEventRow& LRow = Row(AIndex.row());
  switch (ARole) {
    case CaptionRole:
      return LRow.Caption;
    case TextRole:
      return LRow.Text;
    case SourceRole:
      return LRow.Source;
    case ReceivedAtRole:
      // Made when painted: only the rows in sight need it.
      return QString::fromStdString(Time::FormatLocalDisplay(LRow.Subject.DateTime));
    case StateRole:
      return static_cast<int>(LRow.Subject.State);
    case ActiveRole:
      return LRow.Subject.Active;
    case ViewedRole:
      return LRow.Subject.Viewed;
    case IDRole:
      return QString::fromStdString(LRow.ID);
    default:
      return {};
  }
}

int TEventsRowModel::IndexOf(const std::string& AID) const {
  if (FBetweenFirst.count(AID)) {
    for (const TBetweenRow& LRow : FBetween)
      if (LRow.ID == AID) return static_cast<int>(LRow.Place - FTopPlace);
    return -1;
  }
  const auto it = FPlaces.find(AID);
  if (it == FPlaces.end()) return -1;
  const std::int64_t LNumbered = it->second - FTopPlace;
  return static_cast<int>(LNumbered + BetweenAbove(LNumbered));
}

std::int64_t TEventsRowModel::BetweenAbove(std::int64_t ANumbered) const {
  // Between row j has j of them above it, so (its row - j) numbered rows; that count grows
  // with j, and it stands above the numbered row exactly when the count is at most ANumbered.
  std::int64_t LLow = 0, LHigh = static_cast<std::int64_t>(FBetween.size());
  while (LLow < LHigh) {
    const std::int64_t LMid = (LLow + LHigh) / 2;
    if (FBetween[static_cast<std::size_t>(LMid)].Place - FTopPlace - LMid <= ANumbered)
      LLow = LMid + 1;
    else
      LHigh = LMid;
  }
  return LLow;
}

void TEventsRowModel::RebuildPlaces() {
  FPlaces.clear();
  FPlaces.reserve(FRows.size());
  FBetween.clear();
  FBetweenFirst.clear();
  FTopPlace = 0;
  // The first row of an id wins, as a walk from the top would find it.
  for (std::size_t i = 0; i < FRows.size(); ++i) FPlaces.try_emplace(FRows[i].ID, static_cast<std::int64_t>(i));
}

void TEventsRowModel::Reset(std::vector<TEventRow> ARows) {
  beginResetModel();
  FRows.assign(std::make_move_iterator(ARows.begin()), std::make_move_iterator(ARows.end()));
  RebuildPlaces();
  endResetModel();
}

void TEventsRowModel::Add(TEventRow ARow, bool AToTop) {
  const int LAt = AToTop ? 0 : rowCount();
  beginInsertRows(QModelIndex(), LAt, LAt);
  if (AToTop) {
    --FTopPlace;
    FBetweenFirst.erase(ARow.ID);
    FPlaces.insert_or_assign(ARow.ID, FTopPlace);
    FRows.push_front(std::move(ARow));
  } else {
    if (!FBetweenFirst.count(ARow.ID))
      FPlaces.try_emplace(ARow.ID, FTopPlace + static_cast<std::int64_t>(FRows.size() - FBetween.size()));
    FRows.push_back(std::move(ARow));
  }
  endInsertRows();
}

void TEventsRowModel::InsertBetween(int ARow, TEventRow AValue) {
  // The id's first row stays the first: this one takes it only when it stands above it.
  const int LHeld = IndexOf(AValue.ID);
  const std::int64_t LPlace = FTopPlace + ARow;
  auto LAt = FBetween.begin();
  while (LAt != FBetween.end() && LAt->Place < LPlace) ++LAt;
  for (auto it = LAt; it != FBetween.end(); ++it) ++it->Place;
  if (LHeld < 0 || LHeld >= ARow) {
    FPlaces.erase(AValue.ID);
    FBetweenFirst.insert(AValue.ID);
  }
  FBetween.insert(LAt, TBetweenRow{LPlace, AValue.ID});
  FRows.insert(FRows.begin() + ARow, std::move(AValue));
  // Many rows in between make each lookup and insertion dearer: numbered again once they
  // cost about what numbering every row costs, spread over them.
  const auto LCount = static_cast<std::int64_t>(FBetween.size());
  if (LCount > 64 && LCount * LCount > static_cast<std::int64_t>(FRows.size())) RebuildPlaces();
}

int TEventsRowModel::AddInPlace(TEventRow ARow, const std::string& ANextID, const std::string& APreviousID) {
  const Time::TInstant LAt = ARow.Subject.DateTime;
  const auto LOlder = [LAt](const TEventRow& AOther) { return AOther.Subject.DateTime < LAt; };
  int LRow = ANextID.empty() ? -1 : IndexOf(ANextID);
  if (LRow < 0 && !APreviousID.empty()) {
    if (const int LPrevious = IndexOf(APreviousID); LPrevious >= 0) {
      LRow = LPrevious + 1;
      // Below it, the rows newer than this one stay above it (an alert whose time cannot be
      // read stays by its neighbour).
      if (LAt != Time::MissingDate)
        while (LRow < rowCount() && !LOlder(FRows[static_cast<std::size_t>(LRow)])) ++LRow;
    }
  }
  if (LRow < 0) LRow = static_cast<int>(std::find_if(FRows.begin(), FRows.end(), LOlder) - FRows.begin());
  if (LRow == 0 || LRow == rowCount()) {
    Add(std::move(ARow), LRow == 0);
    return LRow;
  }
  beginInsertRows(QModelIndex(), LRow, LRow);
  InsertBetween(LRow, std::move(ARow));
  endInsertRows();
  return LRow;
}

bool TEventsRowModel::Remove(const std::string& AID) {
  const int LAt = IndexOf(AID);
  if (LAt < 0) return false;
  beginRemoveRows(QModelIndex(), LAt, LAt);
  FRows.erase(FRows.begin() + LAt);
  RebuildPlaces();
  endRemoveRows();
  return true;
}

void TEventsRowModel::Update(int ARow, TEventRow AValue) {
  if (ARow < 0 || ARow >= rowCount()) return;
  const bool LSameID = FRows[static_cast<std::size_t>(ARow)].ID == AValue.ID;
  FRows[static_cast<std::size_t>(ARow)] = std::move(AValue);
  if (!LSameID) RebuildPlaces();
  const QModelIndex LIndex = index(ARow);
  emit dataChanged(LIndex, LIndex);
}

}  // namespace ZEL
