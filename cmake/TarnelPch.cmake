# Precompiled headers. Most of a translation unit's time goes to parsing the same
# standard, Qt and model headers again; each family of targets parses them once.
# Targets of one family share one header through REUSE_FROM, which needs the
# same compile definitions and options on every target of the family.
set(TARNEL_CORE_PCH
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <thread> <unordered_map> <utility>
  <vector>)
set(TARNEL_UI_PCH ${TARNEL_CORE_PCH}
  <QApplication> <QEvent> <QFontMetricsF> <QHBoxLayout> <QLabel> <QLocale> <QMenu> <QMouseEvent>
  <QPainter> <QPainterPath> <QPointer> <QPushButton> <QString> <QTimer> <QVBoxLayout> <QWidget>
  ${PROJECT_SOURCE_DIR}/src/app/AppModel.h
  ${PROJECT_SOURCE_DIR}/src/model/Format.h
  ${PROJECT_SOURCE_DIR}/src/model/Preferences.h
  ${PROJECT_SOURCE_DIR}/src/model/Snapshot.h)
set(TARNEL_TEST_PCH <gmock/gmock.h> <gtest/gtest.h>)

option(TARNEL_PCH "Precompile the common headers of each family of targets" ON)
