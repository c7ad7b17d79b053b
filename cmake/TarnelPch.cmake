# Precompiled headers. A view's or a test's translation unit spends most of its time
# parsing the same Qt, model and GoogleTest headers again; each family of targets
# parses them once. The core's units are small, and loading a header of this size
# cost them more than it saved, so the core has none.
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
