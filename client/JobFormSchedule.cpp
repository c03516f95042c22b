/*
 * Edits a TSchedule2. Load spreads a schedule over the widgets: start date and time, the frequency
 * kind, one group per kind, repetition and end date. Store builds a new frequency and repetition
 * from the selected kind and writes them back. Dates are day numbers counted from 30 December 1899
 * and times are fractions of a day, converted by DayToDate, DateToDay, TimeOfDay and TimeToValue.
 * Only the group of the selected frequency shows, and UpdateEnabled keeps controls enabled
 * according to Schedule Job, End Date, the frequency and the repeat choices. Postpone and Bring
 * Forward run the current widgets through Store, the schedule's own step and Load.
 */
#include "client/JobFormSchedule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "model/Freq.h"
#include "model/Repetitive.h"
#include "model/Schedule2.h"

namespace palvero {
namespace {

constexpr int kMinutesPerDay = 1440;
constexpr const char* kDayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

QDate Epoch() {
  // Day 0 of the day numbers. Day 1 is the next day and day 2 is 1 January 1900.
  return QDate(1899, 12, 30);
}

QSpinBox* NewSpin(QWidget* parent, int low, int high) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(low, high);
  return spin;
}

QComboBox* NewUnit(QWidget* parent) {
  auto* unit = new QComboBox(parent);
  unit->addItems({"hour(s)", "minute(s)"});
  return unit;
}

// Whole hours show in hours, anything else in minutes.
void ShowMinutes(QSpinBox* value, QComboBox* unit, int minutes) {
  // 120 shows as 2 hour(s) and 90 as 90 minute(s). 0 is not counted as whole hours. A value
  // outside the spin box's range is clamped by QSpinBox.
  const bool hours = minutes > 0 && minutes % 60 == 0;
  unit->setCurrentIndex(hours ? 0 : 1);
  value->setValue(hours ? minutes / 60 : minutes);
}

int MinutesOf(const QSpinBox* value, const QComboBox* unit) {
  // Index 0 is "hour(s)", so 3 with hours gives 180.
  return value->value() * (unit->currentIndex() == 0 ? 60 : 1);
}

int MinuteOfDay(TDateTime value) {
  // Scales the time part by 1440 and rounds, so 0.25 gives 360.
  return static_cast<int>(std::lround(TimeOf(value) * kMinutesPerDay));
}

// Alt+Down opens the "Now" button's menu, as it does a drop-down list's.
class TAltDownFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Other events and keys pass through.
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Down || key->modifiers() != Qt::AltModifier) return false;
    // Installed only on the "Now" button, so `watched` is that QToolButton.
    static_cast<QToolButton*>(watched)->showMenu();
    return true;
  }
};

}  // namespace

QDate DayToDate(int day) {
  // DayToDate(2) is 1 January 1900. DateToDay below is its inverse.
  return Epoch().addDays(day);
}

int DateToDay(const QDate& date) {
  return static_cast<int>(Epoch().daysTo(date));
}

QTime TimeOfDay(TDateTime value) {
  // 0.5 gives 43200000 ms, which is 12:00. The clamp keeps a fraction that rounds to a full day at
  // 23:59:59.999 rather than out of QTime's range.
  const long long ms = std::llround(TimeOf(value) * 86400000.0);
  return QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::clamp(ms, 0LL, 86399999LL)));
}

TDateTime TimeToValue(const QTime& time) {
  // 06:00 gives 0.25.
  return time.msecsSinceStartOfDay() / 86400000.0;
}

TJobSchedulePage::TJobSchedulePage(QWidget* parent) : QWidget(parent) {
  scheduleGroup_ = new QGroupBox("Schedu&le", this);
  scheduled_ = new QCheckBox("Schedule &Job", scheduleGroup_);
  scheduled_->setObjectName("CheckBoxScheduleJob");
  auto* body = new QWidget(scheduleGroup_);
  frequency_ = new QComboBox(body);
  frequency_->setObjectName("ComboBoxFreq");
  // The item order must match TFreq kinds, because the current index is compared with and set from
  // them.
  frequency_->addItems({"One Day", "Daily", "Weekly", "Monthly"});
  startDate_ = new QDateEdit(body);
  startDate_->setObjectName("DateTimePickerStartDate");
  startDate_->setCalendarPopup(true);
  startTime_ = new QTimeEdit(body);
  startTime_->setObjectName("DateTimePickerStartTime");
  startTime_->setDisplayFormat("HH:mm:ss");
  now_ = new QToolButton(body);
  now_->setText("Now");
  now_->setPopupMode(QToolButton::MenuButtonPopup);
  auto* menu = new QMenu(now_);
  // Index 0 repeats the button's own click. Indexes 1 and 2 are disabled for One Day in
  // UpdateEnabled.
  nowActions_ = {menu->addAction("&Now"), menu->addAction("&Postpone"), menu->addAction("&Bring Forward")};
  now_->setMenu(menu);
  // The filter is parented to the button, so it is deleted with it.
  now_->installEventFilter(new TAltDownFilter(now_));
  endDateBox_ = new QCheckBox("E&nd Date", body);
  endDateBox_->setObjectName("CheckBoxEndDate");
  endDate_ = new QDateEdit(body);
  endDate_->setCalendarPopup(true);

  auto* startLabel = new QLabel("Start &Date", body);
  startLabel->setBuddy(startDate_);
  auto* timeLabel = new QLabel("&Time", body);
  timeLabel->setBuddy(startTime_);
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(frequency_, 0, 0, 1, 2);
  grid->addWidget(startLabel, 1, 0);
  grid->addWidget(startDate_, 1, 1);
  grid->addWidget(timeLabel, 1, 2);
  grid->addWidget(startTime_, 1, 3);
  grid->addWidget(now_, 1, 4);
  grid->addWidget(endDateBox_, 2, 0);
  grid->addWidget(endDate_, 2, 1);
  auto* groups = new QVBoxLayout;
  // groups_ is indexed by TFreq kind. One Day has no group.
  groups_[TFreq::Daily] = BuildDaily();
  groups_[TFreq::Weekly] = BuildWeekly();
  groups_[TFreq::Monthly] = BuildMonthly();
  for (int kind = TFreq::Daily; kind <= TFreq::Monthly; ++kind) groups->addWidget(groups_[kind]);
  // The repeat group sits below whichever frequency group shows.
  groups->addWidget(BuildRepeat());
  groups->addStretch(1);
  grid->addLayout(groups, 3, 0, 1, 5);
  grid->setColumnStretch(5, 1);
  auto* groupLayout = new QVBoxLayout(scheduleGroup_);
  groupLayout->addWidget(scheduled_);
  groupLayout->addWidget(body, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scheduleGroup_);

  connect(scheduled_, &QCheckBox::toggled, this, &TJobSchedulePage::UpdateEnabled);
  connect(endDateBox_, &QCheckBox::toggled, this, &TJobSchedulePage::UpdateEnabled);
  connect(frequency_, &QComboBox::currentIndexChanged, this, &TJobSchedulePage::FrequencyChanged);
  // A new start date refills the monthly fields from that date.
  connect(startDate_, &QDateEdit::dateChanged, this, &TJobSchedulePage::PresetMonthly);
  connect(nowActions_[0], &QAction::triggered, this, &TJobSchedulePage::NowChosen);
  connect(now_, &QToolButton::clicked, this, &TJobSchedulePage::NowChosen);
  connect(nowActions_[1], &QAction::triggered, this, [this] { MoveSchedule(true); });
  connect(nowActions_[2], &QAction::triggered, this, [this] { MoveSchedule(false); });
  // Everything but the Schedule Job box stays disabled until that box is checked.
  body->setEnabled(false);
  connect(scheduled_, &QCheckBox::toggled, body, &QWidget::setEnabled);
}

QGroupBox* TJobSchedulePage::BuildDaily() {
  auto* group = new QGroupBox("Daily", this);
  dailyEvery_ = NewSpin(group, 1, 1000);
  dailyEvery_->setObjectName("UpDownEditDailyEvery");
  auto* label = new QLabel("E&very", group);
  label->setBuddy(dailyEvery_);
  auto* row = new QHBoxLayout(group);
  row->addWidget(label);
  row->addWidget(dailyEvery_);
  row->addWidget(new QLabel("day(s)", group));
  row->addStretch(1);
  return group;
}

QGroupBox* TJobSchedulePage::BuildWeekly() {
  auto* group = new QGroupBox("Weekly", this);
  weeklyEvery_ = NewSpin(group, 1, 100);
  weeklyEvery_->setObjectName("UpDownEditWeeklyEvery");
  auto* label = new QLabel("E&very", group);
  label->setBuddy(weeklyEvery_);
  auto* grid = new QGridLayout(group);
  grid->addWidget(label, 0, 0);
  grid->addWidget(weeklyEvery_, 0, 1);
  grid->addWidget(new QLabel("week(s) on", group), 0, 2);
  for (int day = 0; day < 7; ++day) {
    weekDays_[day] = new QCheckBox(kDayNames[day], group);
    // Monday to Thursday fill row 1, and Friday to Sunday row 2.
    grid->addWidget(weekDays_[day], 1 + day / 4, day % 4);
    connect(weekDays_[day], &QCheckBox::clicked, this, [this, day] { WeekDayClicked(day); });
  }
  return group;
}

QGroupBox* TJobSchedulePage::BuildMonthly() {
  auto* group = new QGroupBox("Monthly", this);
  // Sharing a parent makes the three buttons exclusive. Index 0 is a day of the month, 1 counts
  // days before the last day, and 2 is a week number and weekday.
  monthlyKinds_ = {new QRadioButton("On d&ay", group), new QRadioButton("On", group),
                   new QRadioButton("On", group)};
  monthDay_ = NewSpin(group, 1, 31);
  // 0 means the last day itself.
  daysBeforeLast_ = NewSpin(group, 0, 31);
  weekNumber_ = new QComboBox(group);
  weekNumber_->addItems({"1st", "2nd", "3rd", "4th", "Last"});
  weekDay_ = new QComboBox(group);
  for (const char* day : kDayNames) weekDay_->addItem(day);
  auto* grid = new QGridLayout(group);
  grid->addWidget(monthlyKinds_[0], 0, 0);
  grid->addWidget(monthDay_, 0, 1);
  grid->addWidget(new QLabel("of the month", group), 0, 2, 1, 2);
  grid->addWidget(monthlyKinds_[1], 1, 0);
  grid->addWidget(daysBeforeLast_, 1, 1);
  grid->addWidget(new QLabel("day before last day of the month", group), 1, 2, 1, 4);
  grid->addWidget(monthlyKinds_[2], 2, 0);
  grid->addWidget(weekNumber_, 2, 1);
  grid->addWidget(weekDay_, 2, 2);
  grid->addWidget(new QLabel("of the month", group), 2, 3);
  for (int month = 0; month < 12; ++month) {
    months_[month] = new QCheckBox(kMonthNames[month], group);
    // Six months per row.
    grid->addWidget(months_[month], 3 + month / 6, month % 6);
  }
  return group;
}

QGroupBox* TJobSchedulePage::BuildRepeat() {
  repeatGroup_ = new QGroupBox("Repeat Job", this);
  repeat_ = new QCheckBox("&Repeat Every", repeatGroup_);
  repeatEvery_ = NewSpin(repeatGroup_, 1, 1440);
  repeatUnit_ = NewUnit(repeatGroup_);
  untilTime_ = new QRadioButton("Tim&e", repeatGroup_);
  untilTimeEdit_ = new QTimeEdit(repeatGroup_);
  untilTimeEdit_->setDisplayFormat("HH:mm");
  untilDuration_ = new QRadioButton("D&uration", repeatGroup_);
  duration_ = NewSpin(repeatGroup_, 1, 1440);
  durationUnit_ = NewUnit(repeatGroup_);
  auto* grid = new QGridLayout(repeatGroup_);
  grid->addWidget(repeat_, 0, 0);
  grid->addWidget(repeatEvery_, 0, 1);
  grid->addWidget(repeatUnit_, 0, 2);
  grid->addWidget(new QLabel("Until", repeatGroup_), 1, 0);
  grid->addWidget(untilTime_, 2, 0);
  grid->addWidget(untilTimeEdit_, 2, 1);
  grid->addWidget(untilDuration_, 3, 0);
  grid->addWidget(duration_, 3, 1);
  grid->addWidget(durationUnit_, 3, 2);
  grid->setColumnStretch(3, 1);
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{repeat_, untilTime_, untilDuration_})
    connect(button, &QAbstractButton::toggled, this, &TJobSchedulePage::UpdateEnabled);
  return repeatGroup_;
}

void TJobSchedulePage::Load(const TSchedule2& schedule) {
  scheduled_->setChecked(schedule.Enabled);
  startDate_->setDate(DayToDate(schedule.GetStartDay()));
  startTime_->setTime(TimeOfDay(schedule.StartTime));
  // Also runs FrequencyChanged when the index changes. The explicit call at the end covers an
  // unchanged index.
  frequency_->setCurrentIndex(schedule.Frequency().GetKind());
  // Each group shows the job's frequency when it is of its kind, else
  // what a new frequency of that kind starts with.
  const TDailyFreq newDaily;
  // A frequency of another kind leaves this group showing the new-frequency defaults.
  const auto* daily = dynamic_cast<const TDailyFreq*>(&schedule.Frequency());
  dailyEvery_->setValue((daily != nullptr ? daily : &newDaily)->Every);
  const TWeeklyFreq newWeekly;
  const TWeeklyFreq* weekly = dynamic_cast<const TWeeklyFreq*>(&schedule.Frequency());
  if (weekly == nullptr) weekly = &newWeekly;
  weeklyEvery_->setValue(weekly->Every);
  for (int day = 0; day < 7; ++day) weekDays_[day]->setChecked((weekly->Days & (1u << day)) != 0);
  const TMonthlyFreq newMonthly;
  const TMonthlyFreq* monthly = dynamic_cast<const TMonthlyFreq*>(&schedule.Frequency());
  if (monthly == nullptr) monthly = &newMonthly;
  // Fields the job's monthly frequency does not set come from the start date. The lines after it
  // override the kind the job uses.
  PresetMonthly();
  if (monthly->Type == TMonthlyFreq::mtWeek) {
    monthlyKinds_[2]->setChecked(true);
    weekNumber_->setCurrentIndex(monthly->WeekNumber);
    weekDay_->setCurrentIndex(monthly->DayOfWeek);
  } else if (monthly->DayNumber > 0) {
    monthlyKinds_[0]->setChecked(true);
    monthDay_->setValue(monthly->DayNumber);
  } else {
    monthlyKinds_[1]->setChecked(true);
    daysBeforeLast_->setValue(-monthly->DayNumber);
  }
  for (int month = 0; month < 12; ++month) months_[month]->setChecked((monthly->Months & (1u << month)) != 0);
  const TDailyRepetitive newRepeat;
  const auto* repeat = dynamic_cast<const TDailyRepetitive*>(&schedule.Repetition());
  // A repetition of any other type shows as unchecked with the defaults of a new one.
  repeat_->setChecked(repeat != nullptr);
  if (repeat == nullptr) repeat = &newRepeat;
  ShowMinutes(repeatEvery_, repeatUnit_, repeat->Every);
  (repeat->Until == TDailyRepetitive::ruTime ? untilTime_ : untilDuration_)->setChecked(true);
  ShowMinutes(duration_, durationUnit_, repeat->Duration);
  // The proposed end of the repeat is start + duration: a start of 08:00 with 120 minutes shows
  // 10:00.
  untilTimeEdit_->setTime(TimeOfDay(IncMinute(schedule.StartTime, repeat->Duration)));
  endDateBox_->setChecked(schedule.HasEndDate());
  // Without an end date, the date shown is start + 365 days, used only if the box is checked.
  endDate_->setDate(DayToDate(schedule.HasEndDate() ? schedule.EndDate : schedule.GetStartDay() + 365));
  FrequencyChanged();
}

void TJobSchedulePage::Store(TSchedule2& schedule) const {
  const TDateTime start = StartValue();
  const int kind = frequency_->currentIndex();
  // The old end date must not disable the schedule while the start moves.
  schedule.EndDate = kNoDay;
  schedule.SetStartTime(start);
  // One Day schedules never keep an end date.
  int end = endDateBox_->isChecked() && kind != TFreq::OneDay ? DateToDay(endDate_->date()) : kNoDay;
  // An active schedule's end date is raised to the start day if it falls before it.
  if (scheduled_->isChecked() && end != kNoDay && end < schedule.GetStartDay()) end = schedule.GetStartDay();
  schedule.EndDate = end;
  std::unique_ptr<TFreq> frequency;
  switch (kind) {
    case TFreq::Daily: {
      auto daily = std::make_unique<TDailyFreq>();
      daily->Every = dailyEvery_->value();
      frequency = std::move(daily);
      break;
    }
    case TFreq::Weekly: {
      auto weekly = std::make_unique<TWeeklyFreq>();
      weekly->Every = weeklyEvery_->value();
      weekly->Days = 0;
      for (int day = 0; day < 7; ++day)
        if (weekDays_[day]->isChecked()) weekly->Days |= 1u << day;
      frequency = std::move(weekly);
      break;
    }
    case TFreq::Monthly: {
      auto monthly = std::make_unique<TMonthlyFreq>();
      if (monthlyKinds_[2]->isChecked()) {
        monthly->Type = TMonthlyFreq::mtWeek;
        monthly->WeekNumber = static_cast<TMonthlyFreq::TWeekNumber>(weekNumber_->currentIndex());
        monthly->DayOfWeek = weekDay_->currentIndex();
      } else {
        // "Days before last" is stored as zero or negative, which Load reads back.
        monthly->DayNumber = monthlyKinds_[0]->isChecked() ? monthDay_->value() : -daysBeforeLast_->value();
      }
      monthly->Months = 0;
      for (int month = 0; month < 12; ++month)
        if (months_[month]->isChecked()) monthly->Months |= 1u << month;
      // No month at all would never run: it means every month.
      if (monthly->Months == 0) monthly->Months = TMonthlyFreq::kAllMonths;
      frequency = std::move(monthly);
      break;
    }
    default:
      // One Day, and any unexpected index.
      frequency = std::make_unique<TOneDayFreq>();
      break;
  }
  schedule.ReplaceFrequency(std::move(frequency));
  if (repeat_->isChecked()) {
    auto repeat = std::make_unique<TDailyRepetitive>();
    repeat->Every = MinutesOf(repeatEvery_, repeatUnit_);
    if (untilTime_->isChecked()) {
      repeat->Until = TDailyRepetitive::ruTime;
      const TDateTime from = TimeOf(start);
      TDateTime until = TimeToValue(untilTimeEdit_->time());
      // The repeat lasts at least one minute. With a start of 08:00, an until time of 07:30
      // becomes 08:01 (1 minute), and 10:00 gives 120.
      if (until < IncMinute(from, 1)) until = IncMinute(from, 1);
      repeat->Duration = static_cast<int>(std::lround((until - from) * kMinutesPerDay));
    } else {
      repeat->Until = TDailyRepetitive::ruDuration;
      repeat->Duration = MinutesOf(duration_, durationUnit_);
    }
    // Minutes left in the start day. The duration is capped to them, so a start of 23:00 limits
    // 120 minutes to 60. A duration of 0 or less also takes the whole rest of the day.
    const int left = kMinutesPerDay - MinuteOfDay(start);
    if (repeat->Duration > left || repeat->Duration <= 0) repeat->Duration = left;
    schedule.ReplaceRepetition(std::move(repeat));
  } else {
    // Unchecked, the repetition becomes a TNullRepetitive.
    schedule.ReplaceRepetition(std::make_unique<TNullRepetitive>());
  }
  schedule.Enabled = scheduled_->isChecked();
}

void TJobSchedulePage::FrequencyChanged() {
  const int kind = frequency_->currentIndex();
  // For One Day the index matches no group, so all three hide.
  for (int group = TFreq::Daily; group <= TFreq::Monthly; ++group) groups_[group]->setVisible(group == kind);
  UpdateEnabled();
}

void TJobSchedulePage::UpdateEnabled() {
  const bool oneDay = frequency_->currentIndex() == TFreq::OneDay;
  const bool scheduled = scheduled_->isChecked();
  endDateBox_->setEnabled(scheduled && !oneDay);
  endDate_->setEnabled(scheduled && !oneDay && endDateBox_->isChecked());
  // Postpone and Bring Forward are not offered for One Day.
  nowActions_[1]->setEnabled(!oneDay);
  nowActions_[2]->setEnabled(!oneDay);
  const bool repeat = repeat_->isChecked();
  for (QWidget* widget :
       std::initializer_list<QWidget*>{repeatEvery_, repeatUnit_, untilTime_, untilDuration_})
    widget->setEnabled(repeat);
  untilTimeEdit_->setEnabled(repeat && untilTime_->isChecked());
  duration_->setEnabled(repeat && untilDuration_->isChecked());
  durationUnit_->setEnabled(repeat && untilDuration_->isChecked());
}

void TJobSchedulePage::WeekDayClicked(int day) {
  // Only unchecking can leave a week empty.
  if (weekDays_[day]->isChecked()) return;
  // A week without a day would never run: the other part of the week takes over.
  const bool workDay = day < 5;
  const int from = workDay ? 0 : 5;
  const int to = workDay ? 5 : 7;
  for (int other = from; other < to; ++other)
    if (weekDays_[other]->isChecked()) return;
  // Unchecking the last checked weekday checks Saturday and Sunday. Unchecking the last weekend
  // day checks Monday to Friday.
  for (int other = workDay ? 5 : 0; other < (workDay ? 7 : 5); ++other) weekDays_[other]->setChecked(true);
}

void TJobSchedulePage::PresetMonthly() {
  const QDate date = startDate_->date();
  // Days after the start day in its month. On the 27th of a 30-day month this is 3, so "days
  // before last" becomes 3 and the week index (27 - 1) / 7 = 3, the "4th".
  const int remaining = date.daysInMonth() - date.day();
  monthDay_->setValue(date.day());
  daysBeforeLast_->setValue(remaining < 7 ? remaining : 0);
  // An already chosen "Last" is kept while the date is within the month's final 7 days.
  if (weekNumber_->currentIndex() != TMonthlyFreq::wnLast || remaining >= 7)
    weekNumber_->setCurrentIndex((date.day() - 1) / 7);
  // dayOfWeek is 1 for Monday, matching index 0 of kDayNames.
  weekDay_->setCurrentIndex(date.dayOfWeek() - 1);
}

void TJobSchedulePage::NowChosen() {
  // The start becomes one minute from now. DayNumberOf and TimeOfDay split it into date and time.
  const TDateTime next = IncMinute(Now(), 1);
  startDate_->setDate(DayToDate(DayNumberOf(next)));
  startTime_->setTime(TimeOfDay(next));
}

void TJobSchedulePage::MoveSchedule(bool postpone) {
  TSchedule2 moved;
  // Starts from the widgets, including unsaved edits, and reloads the result.
  Store(moved);
  if (postpone) {
    moved.Postpone();
  } else {
    moved.BringForward();
    moved.Recompute();
  }
  Load(moved);
}

TDateTime TJobSchedulePage::StartValue() const {
  const QTime time = startTime_->time();
  // The time is rebuilt from hours, minutes and seconds, dropping milliseconds, and added as a day
  // fraction to the day number.
  return DateToDay(startDate_->date()) + TimeToValue(QTime(time.hour(), time.minute(), time.second()));
}

}  // namespace palvero
