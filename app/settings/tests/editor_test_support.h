// What the settings editor's widget tests share: the caller's map with a
// count of writes, one appearance at a time, and catalogue lookups.
#pragma once

#include <optional>


#include <gtest/gtest.h>

#include "app/common/theme_appearance.h"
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

// Light or dark for the widgets made while it lives: the theme's forced
// mode, which sets the application palette too.
struct ForcedAppearance {
    explicit ForcedAppearance(bool dark) {
        ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
    }
    ~ForcedAppearance() { ThemeAppearance::instance().setMode(ThemeMode::system); }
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
