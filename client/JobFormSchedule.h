// The job editor's "&Schedule" page: whether the job runs by schedule, the
// frequency with its group (daily, weekly, monthly), the start date and
// time with the "Now" menu, the end date and the repetition within a day.
#pragma once

#include <QWidget>
#include <array>

#include "model/DateTime.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QToolButton;

namespace palvero {

class TSchedule2;

class TJobSchedulePage : public QWidget {
  Q_OBJECT

 public:
  explicit TJobSchedulePage(QWidget* parent = nullptr);

  void Load(const TSchedule2& schedule);
  // Writes the page into `schedule` (a new frequency and repetition).
  void Store(TSchedule2& schedule) const;

  // Controls, for tests and screenshots.
  QCheckBox* ScheduleBox() const { return scheduled_; }
  QComboBox* Frequency() const { return frequency_; }
  QDateEdit* StartDate() const { return startDate_; }
  QTimeEdit* StartTime() const { return startTime_; }
  QToolButton* NowButton() const { return now_; }
  QAction* NowAction(int i) const { return nowActions_[i]; }  // Now, Postpone, Bring Forward
  QCheckBox* EndDateBox() const { return endDateBox_; }
  QDateEdit* EndDate() const { return endDate_; }
  QSpinBox* DailyEvery() const { return dailyEvery_; }
  QSpinBox* WeeklyEvery() const { return weeklyEvery_; }
  QCheckBox* WeekDay(int day) const { return weekDays_[day]; }  // 0 Monday
  QRadioButton* MonthlyKind(int i) const { return monthlyKinds_[i]; }
  QSpinBox* MonthDay() const { return monthDay_; }
  QSpinBox* DaysBeforeLast() const { return daysBeforeLast_; }
  QComboBox* WeekNumber() const { return weekNumber_; }
  QComboBox* WeekDayChoice() const { return weekDay_; }
  QCheckBox* Month(int month) const { return months_[month]; }  // 0 January
  QCheckBox* RepeatBox() const { return repeat_; }
  QSpinBox* RepeatEvery() const { return repeatEvery_; }
  QComboBox* RepeatUnit() const { return repeatUnit_; }
  QRadioButton* UntilTime() const { return untilTime_; }
  QTimeEdit* UntilTimeEdit() const { return untilTimeEdit_; }
  QRadioButton* UntilDuration() const { return untilDuration_; }
  QSpinBox* Duration() const { return duration_; }
  QComboBox* DurationUnit() const { return durationUnit_; }
  QGroupBox* ScheduleGroup() const { return scheduleGroup_; }
  QGroupBox* Group(int kind) const { return groups_[kind]; }  // Daily, Weekly, Monthly (1 to 3)

 private:
  QGroupBox* BuildDaily();
  QGroupBox* BuildWeekly();
  QGroupBox* BuildMonthly();
  QGroupBox* BuildRepeat();
  void FrequencyChanged();
  void UpdateEnabled();
  void WeekDayClicked(int day);
  // Monthly fields preset from the start date.
  void PresetMonthly();
  void NowChosen();
  void MoveSchedule(bool postpone);
  TDateTime StartValue() const;

  QGroupBox* scheduleGroup_ = nullptr;
  QCheckBox* scheduled_ = nullptr;
  QComboBox* frequency_ = nullptr;
  QDateEdit* startDate_ = nullptr;
  QTimeEdit* startTime_ = nullptr;
  QToolButton* now_ = nullptr;
  std::array<QAction*, 3> nowActions_{};
  QCheckBox* endDateBox_ = nullptr;
  QDateEdit* endDate_ = nullptr;
  std::array<QGroupBox*, 4> groups_{};
  QSpinBox* dailyEvery_ = nullptr;
  QSpinBox* weeklyEvery_ = nullptr;
  std::array<QCheckBox*, 7> weekDays_{};
  std::array<QRadioButton*, 3> monthlyKinds_{};
  QSpinBox* monthDay_ = nullptr;
  QSpinBox* daysBeforeLast_ = nullptr;
  QComboBox* weekNumber_ = nullptr;
  QComboBox* weekDay_ = nullptr;
  std::array<QCheckBox*, 12> months_{};
  QGroupBox* repeatGroup_ = nullptr;
  QCheckBox* repeat_ = nullptr;
  QSpinBox* repeatEvery_ = nullptr;
  QComboBox* repeatUnit_ = nullptr;
  QRadioButton* untilTime_ = nullptr;
  QTimeEdit* untilTimeEdit_ = nullptr;
  QRadioButton* untilDuration_ = nullptr;
  QSpinBox* duration_ = nullptr;
  QComboBox* durationUnit_ = nullptr;
};

// Conversions between the model's date-times and Qt's.
QDate DayToDate(int day);
int DateToDay(const QDate& date);
QTime TimeOfDay(TDateTime value);
TDateTime TimeToValue(const QTime& time);

}  // namespace palvero
