// What the settings editor's widget tests share: the caller's map with a
// count of writes, one appearance at a time, and catalogue lookups.
#pragma once

#include <optional>

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include "app/common/theme_stand_in.h"
#include "app/settings/model/category_editor_model.h"

namespace vendrel::test {

struct Owner {
    SettingsMap map;
    int writes = 0;
    SettingsMapBinding binding() {
        return {[this] { return map; }, [this](const SettingsMap &m) {
                    map = m;
                    ++writes;
                }};
    }
};

// Light or dark for the widgets made while it lives: the theme's
// appearance and a matching application palette.
struct Appearance {
    explicit Appearance(bool dark) : saved(QApplication::palette()) {
        theme::setAppearanceOverride(dark);
        QPalette p = saved;
        if (dark) {
            p.setColor(QPalette::Window, QColor(0x0B, 0x11, 0x0E));
            for (auto role : {QPalette::Base, QPalette::Button, QPalette::AlternateBase})
                p.setColor(role, QColor(0x0A, 0x12, 0x0D));
            for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                p.setColor(role, QColor(0xDC, 0xE9, 0xE0));
            p.setColor(QPalette::PlaceholderText, QColor(0x56, 0x70, 0x5F));
        } else {
            p.setColor(QPalette::Window, QColor(0xFC, 0xFD, 0xFC));
        }
        QApplication::setPalette(p);
    }
    ~Appearance() {
        QApplication::setPalette(saved);
        theme::setAppearanceOverride(std::nullopt);
    }
    QPalette saved;
};

inline const SettingCategory &category(const char *id) {
    for (const SettingCategory &c : SettingCategory::all())
        if (c.id == QLatin1String(id))
            return c;
    ADD_FAILURE() << "no category " << id;
    return SettingCategory::all().front();
}

inline SettingSpec catalogueSpec(const char *key) {
    const SettingSpec *s = SettingCategory::spec(QString::fromLatin1(key));
    EXPECT_TRUE(s) << key;
    return s ? *s : SettingSpec();
}

} // namespace vendrel::test
