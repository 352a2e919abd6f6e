/*
 * Checks that server addresses default to HTTPS and that environment variables replace them, with
 * trailing slashes cut off.
 */
#include <gtest/gtest.h>

#include "platform/Endpoints.h"

namespace {

TEST(Endpoints, DefaultsAreHttpsAndOverridableWithoutTrailingSlash) {
    qunsetenv("QUILLO_SERVER");
    EXPECT_TRUE(quillo::endpoints::server().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(quillo::endpoints::wikiApi().startsWith(QStringLiteral("https://")));

    qputenv("QUILLO_SERVER", "http://127.0.0.1:4567//");
    EXPECT_EQ(quillo::endpoints::server(), QStringLiteral("http://127.0.0.1:4567"));
    // A value of nothing but spaces counts as unset, so the default applies.
    qputenv("QUILLO_WIKI_IMAGES", "  ");
    EXPECT_TRUE(quillo::endpoints::wikiImages().startsWith(QStringLiteral("https://")));
    // The environment belongs to the whole process and would affect later tests.
    qunsetenv("QUILLO_SERVER");
    qunsetenv("QUILLO_WIKI_IMAGES");
}

}  // namespace
