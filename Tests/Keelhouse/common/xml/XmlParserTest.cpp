#include "CXmlDoc.h"

#include <gtest/gtest.h>

TEST(XmlParser, Smoke)
{
    CXmlDoc doc;
    EXPECT_TRUE(doc.SetDocument(L"<a x='1'><b>t</b></a>"));
}
