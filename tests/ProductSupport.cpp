#include "ProductSupport.h"

namespace ZurTest {

const char* const gKinds[5] = {"vpa", "pak", "vst", "component", "dpm"};
const std::string gSuccessLog = LogBytes("Installation success");
const std::string gNoItemMarkers = "-Vpa Extr Fail--Pak Extr Fail--Vst Extr Fail--Comp Extr Fail--VPA Extr Fail-"
                                   "-Vpa not found--Pak not found--Vst not found--Comp not found--Dpm not found-";

Product SampleProduct()
{
    Product product;
    product.mVpa = {{"Contents/Info.plist", "<plist>vpa</plist>"},
                    {"Contents/MacOS/Example", PatternBytes(70000, 1)},
                    {"Contents/Resources/en.lproj/Strings", "strings"},
                    {"Contents/Resources/Empty/", ""}};
    product.mVst = {{"Contents/Info.plist", "<plist>vst</plist>"}, {"Contents/MacOS/Example", PatternBytes(5000, 2)}};
    product.mComponent = {{"Contents/Info.plist", "<plist>au</plist>"},
                          {"Contents/Resources/R\xC3\xA9glages.txt", "r\xC3\xA9glages"}};
    product.mDpm = {{"Contents/Info.plist", "<plist>dpm</plist>"}, {"Contents/MacOS/Example", ""}};
    product.mPak = PatternBytes(3000, 3);
    return product;
}

TreeMap BundleTree(const std::vector<TestEntry>& entries)
{
    TreeMap tree;
    for (const auto& entry : entries) {
        std::string path = entry.mPath;
        const bool directory = path.back() == '/';
        if (directory)
            path.pop_back();
        else
            tree[path] = entry.mData;
        for (auto slash = path.rfind('/'); slash != std::string::npos; slash = path.rfind('/', slash - 1)) {
            tree[path.substr(0, slash)] = "<dir>";
            if (slash == 0)
                break;
        }
        if (directory)
            tree[path] = "<dir>";
    }
    return tree;
}

std::string ProductArchive(const Product& product, const std::string& base)
{
    return MakeArchive({{base + ".vpa.pak", MakeArchive(product.mVpa)},
                        {base + ".pak", product.mPak},
                        {base + ".vst.pak", MakeArchive(product.mVst)},
                        {base + ".component.pak", MakeArchive(product.mComponent)},
                        {base + ".dpm.pak", MakeArchive(product.mDpm)}});
}

} // namespace ZurTest
