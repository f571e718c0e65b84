#include <gtest/gtest.h>

#include <functional>
#include <qpdf/QPDF.hh>
#include <regex>

#include "core/securepdf/BoundedStringPipeline.hpp"
#include "core/securepdf/CrossReferenceSections.hpp"
#include "core/securepdf/IncrementalUpdate.hpp"
#include "core/securepdf/SecurePdfError.hpp"
#include "core/util/Zlib.hpp"
#include "penvora/SignatureVerifier.hpp"
#include "support/PdfTestSupport.hpp"

using namespace penvora::core::securepdf;
using testsupport::readText, testsupport::TempDir, testsupport::writeText;

namespace {

using pdftest::expectFailure;

// A few compressed bytes of a /DSS item may inflate to gigabytes: it is
// read only up to its bound.
TEST(PDFSignBadInputTest, AStreamIsDecodedOnlyUpToItsBound) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  stream.replaceStreamData(penvora::core::util::zlibCompress(std::string(100000, 'x'), 9).value(),
                           QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  EXPECT_EQ(decodedUpTo(stream, 100000).value_or("").size(), 100000u);
  EXPECT_FALSE(decodedUpTo(stream, 99999));
  EXPECT_FALSE(decodedUpTo(QPDFObjectHandle::newInteger(1), 100));
  EXPECT_EQ(decodedUpTo(QPDFObjectHandle::newStream(&pdf, "plain"), 100).value_or(""), "plain");  // no filter
}

TEST(PDFSignBadInputTest, UnreadableInputsFailCleanly) {
  TempDir dir;
  const std::string plain = pdftest::plainPdf();
  const std::string deep = "<< /Type /Catalog /Pages 2 0 R /X " + std::string(100000, '[');
  // 70 MB of free entries in 70 kB, which qpdf would inflate whole; the
  // same with a /Length that stops short (qpdf finds "endstream" itself).
  const std::string bomb = pdftest::buildPdfWithXrefStream(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, 1, 10'000'000, true);
  const std::string shortBomb =
      std::regex_replace(bomb, std::regex("/Length [0-9]+ >>\nstream"), "/Length 10 >>\nstream");
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "empty"},
      {"garbage", std::string(5000, 'x'), "not a readable PDF"},
      {"truncatedHeader", plain.substr(0, 40), "not a readable PDF"},
      {"deepNesting", pdftest::buildPdf({deep, "<< /Type /Pages /Kids [] /Count 0 >>"}), "not a readable PDF"},
      {"pageTreeLoop",
       pdftest::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}),
       "no pages"},
      {"noPages", pdftest::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}),
       "no pages"},
      {"crossReferenceBombShortLength", shortBomb, "cross-reference stream expands beyond"},
      {"crossReferenceBomb", bomb, "cross-reference stream expands beyond"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(dir / "in.pdf", c.bytes);
    auto s = pdftest::signer(dir / "in.pdf", dir / "out.pdf");
    expectFailure(s, c.message, dir.path());
  }
  // The verifier opens the last of them, the bomb, the same way.
  try {
    penvora::verifySignatures((dir / "in.pdf").string());
    ADD_FAILURE() << "the bomb was read";
  } catch (const penvora::VerificationError& e) {
    EXPECT_NE(std::string(e.what()).find("cross-reference stream expands beyond"), std::string::npos) << e.what();
  }
}

TEST(PDFSignBadInputTest, DamagedButRepairableFileIsRewrittenOnceAndSigned) {
  TempDir dir;
  std::string broken = pdftest::plainPdf(2);
  // Wrong offsets in the cross-reference table: qpdf rebuilds it.
  const auto xref = broken.find("0000000015");
  ASSERT_NE(xref, std::string::npos);
  broken.replace(xref, 10, "0000000003");
  broken.erase(broken.rfind("startxref"));  // and no usable tail
  writeText(dir / "in.pdf", broken);
  auto s = pdftest::signer(dir / "in.pdf", dir / "out.pdf");
  s.sign();
  EXPECT_TRUE(pdftest::qpdfCheckClean(dir / "out.pdf"));
  EXPECT_EQ(pdftest::pdfsigValidations(dir / "out.pdf"), std::vector<std::string>{"Signature is Valid."});

  // A readable tail, but the last object (a page's content, which opening
  // does not read) placed two bytes off: repaired too, not appended to.
  // (A flat tree long enough to be regrouped for qpdf keeps its own shape.)
  std::string misplaced = pdftest::plainPdf(1100);
  const auto last = misplaced.rfind(" 00000 n");
  ASSERT_NE(last, std::string::npos);
  const auto offset = std::stoull(misplaced.substr(last - 10, 10));
  misplaced.replace(last - 10, 10,
                    std::string(10 - std::to_string(offset + 2).size(), '0') + std::to_string(offset + 2));
  writeText(dir / "misplaced.pdf", misplaced);
  auto again = pdftest::signer(dir / "misplaced.pdf", dir / "again.pdf");
  again.sign();
  EXPECT_NE(readText(dir / "again.pdf").compare(0, misplaced.size(), misplaced), 0);
  EXPECT_TRUE(pdftest::qpdfCheckClean(dir / "again.pdf"));
  EXPECT_EQ(pdftest::pdfsigValidations(dir / "again.pdf"), std::vector<std::string>{"Signature is Valid."});
  QPDF rewritten;
  rewritten.processFile((dir / "again.pdf").c_str());
  EXPECT_EQ(rewritten.getRoot().getKey("/Pages").getKey("/Kids").getArrayNItems(), 1100);

  // A deleted object listed at offset 0, as some writers do, is no damage:
  // the file is appended to as it is.
  std::string zero = pdftest::plainPdf(2);
  const auto lastEntry = zero.rfind(" 00000 n");
  zero.replace(lastEntry - 10, 10, std::string(10, '0'));
  writeText(dir / "zero.pdf", zero);
  auto appended = pdftest::signer(dir / "zero.pdf", dir / "appended.pdf");
  appended.sign();
  EXPECT_EQ(readText(dir / "appended.pdf").compare(0, zero.size(), zero), 0);
}

// Offsets count from the header qpdf takes: the first "%PDF-" that a
// version follows, not a "%PDF-" before it.
TEST(PDFSignBadInputTest, AFalseHeaderBeforeTheRealOneIsPassedOver) {
  EXPECT_EQ(findHeaderOffset("%PDF-x\n%PDF-1.7\n"), 7u);
  EXPECT_EQ(findHeaderOffset("junk%PDF-2.0"), 4u);
  EXPECT_EQ(findHeaderOffset("%PDF-1.\n"), 0u);  // none: counted from the start
  TempDir dir;
  writeText(dir / "in.pdf", "%PDF-x\n" + pdftest::plainPdf(2));
  auto s = pdftest::signer(dir / "in.pdf", dir / "out.pdf");
  s.sign();
  EXPECT_TRUE(pdftest::qpdfCheckClean(dir / "out.pdf"));
  EXPECT_EQ(pdftest::pdfsigValidations(dir / "out.pdf"), std::vector<std::string>{"Signature is Valid."});
}

// The last startxref and a table's trailer as qpdf takes them: a number
// that is no integer, or a keyword in a comment, is passed over for the
// real one (else the update chains to an older revision, or copies a
// /Root of the commenter's choosing); comments may come between
// "startxref" and its number; and a /Prev given by reference, which qpdf
// follows, leaves the sections to qpdf's own reading.
TEST(PDFSignBadInputTest, TheTrailerAndTheLastStartxrefAreTakenAsQpdfTakesThem) {
  const std::string plain = pdftest::plainPdf(2);
  const std::uint64_t startxref = std::stoull(plain.substr(plain.rfind("startxref") + 9));
  for (const char* end : {"%startxref\n5x\n%%EOF\n", "startxref\n5.0\n%%EOF\n"})
    EXPECT_EQ(readXrefTail(plain + end).value().startxref, startxref) << end;
  std::string commented = plain;
  commented.replace(commented.rfind("startxref\n"), 10, "startxref % by a tool\n");
  commented.erase(commented.rfind("%%EOF"));
  EXPECT_EQ(readXrefTail(commented).value().startxref, startxref);

  const std::size_t trailer = plain.rfind("trailer");
  const std::string decoy = "%trailer << /Size 3 /Root 2 0 R >>\n";
  const std::string misleading = std::string(plain).insert(trailer, decoy);
  const auto sections = CrossReferenceSections::read(misleading, startxref);
  ASSERT_TRUE(sections);
  EXPECT_EQ(sections->trailerAt(), misleading.find("<<", trailer + decoy.size()));
  const std::string byReference = std::string(plain).insert(trailer + 10, " /Prev 7 0 R");
  EXPECT_FALSE(CrossReferenceSections::read(byReference, startxref));
}

// A signed file (so appended to, not rewritten) whose /Size leaves out its
// last object, of generation 1: new objects must not take that number.
TEST(PDFSignBadInputTest, ASignedFilesWrongSizeNeverMakesNewObjectsTakeUsedNumbers) {
  TempDir dir;
  // Object 5 is listed as generation 1, past the /Size `size` says.
  auto signedBefore = [](const std::string& pageKeys, const std::string& size) {
    std::string pdf = pdftest::buildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
         "<< /Type /Page /Parent 2 0 R /Contents 5 1 R " + pageKeys + "/Annots [4 0 R] >>",
         "<< /FT /Sig /T (Old) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /V << /Type /Sig "
         "/Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents <00> /ByteRange [0 1 2 3] >> >>",
         pdftest::stream("", "0 0 1 rg 100 100 300 300 re f")});
    pdf.replace(pdf.find("5 0 obj"), 7, "5 1 obj");
    pdf.replace(pdf.rfind("00000 n"), 7, "00001 n");
    pdf.replace(pdf.find("/Size 6"), 7, "/Size " + size);
    return pdf;
  };
  const std::string pdf = signedBefore("", "5");
  writeText(dir / "in.pdf", pdf);
  auto s = pdftest::signer(dir / "in.pdf", dir / "out.pdf");
  s.sign();
  const std::string update = readText(dir / "out.pdf").substr(pdf.size());
  EXPECT_EQ(update.find("\n5 0 obj"), std::string::npos);
  EXPECT_EQ(pdftest::pdfsigValidations(dir / "out.pdf").back(), "Signature is Valid.");
  // Nor numbers it refers to without defining them, however spelt: with
  // them the earlier signature's document would show something new.
  const std::string spelt =
      signedBefore("/Resources << /XObject << /A +006 %c\n0 R /B 7 0%c\nR /C -4294967288 0 R >> >> ", "6");
  writeText(dir / "spelt.pdf", spelt);
  pdftest::signer(dir / "spelt.pdf", dir / "spelt-out.pdf").sign();
  const std::string spelled = readText(dir / "spelt-out.pdf").substr(spelt.size());
  EXPECT_EQ(spelled.find("\n6 0 obj"), std::string::npos);
  EXPECT_EQ(spelled.find("\n7 0 obj"), std::string::npos);
  EXPECT_EQ(spelled.find("\n8 0 obj"), std::string::npos);  // a reader keeping 32 bits reads 8

  // One too large for any numbering: refused, not numbered from 1 again.
  std::string huge = readText(dir / "out.pdf");
  const auto at = huge.rfind("/Size ");
  huge.replace(at, huge.find_first_of(" >", at + 6) - at, "/Size 2000000000");
  writeText(dir / "huge.pdf", huge);
  auto again = pdftest::signer(dir / "huge.pdf", dir / "again.pdf");
  expectFailure(again, "past what an update can add to", dir.path());
}

TEST(PDFSignBadInputTest, HugeDeclaredStreamLengthDoesNotHurt) {
  TempDir dir;
  auto pdf = pdftest::plainPdf();
  pdf.replace(pdf.find("/Length "), 8, "/Length 999999999999 ");
  writeText(dir / "in.pdf", pdf);
  auto s = pdftest::signer(dir / "in.pdf", dir / "out.pdf");
  try {
    s.sign();
    EXPECT_EQ(pdftest::pdfsigValidations(dir / "out.pdf"), std::vector<std::string>{"Signature is Valid."});
  } catch (const SecurePdfError& e) {
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf")) << e.what();
  }
}

// What the author allowed holds for whoever opens the file with the user's
// password; the owner's password lifts it.
TEST(PDFSignBadInputTest, TheDocumentsPermissionsDecideWhetherASignatureMayBeAdded) {
  TempDir dir;
  writeText(dir / "form.pdf", pdftest::documentPdf({{}, {}}, true));
  const auto restrict = [&](const char* name, const char* permissions) {
    testsupport::run("qpdf --encrypt '' owner 256 " + std::string(permissions) + " -- '" + (dir / "form.pdf").string() +
                     "' '" + (dir / name).string() + "'");
    return dir / name;
  };
  const auto nothing = restrict("nothing.pdf", "--modify=none --annotate=n --form=n");
  const auto formsOnly = restrict("forms.pdf", "--modify=none --annotate=n --form=y");
  const auto noOther = restrict("other.pdf", "--modify-other=n --annotate=y --form=y");
  const struct {
    std::filesystem::path input;
    const char* password;
    bool existingField;
    const char* refusal;  // empty: signed
  } cases[] = {
      {nothing, "", false, "do not allow adding form fields"},
      {nothing, "", true, "do not allow filling in its fields"},
      {nothing, "owner", false, ""},
      {formsOnly, "", true, ""},
      {formsOnly, "", false, "do not allow adding form fields"},
      {noOther, "", false, "do not allow adding form fields"},  // annotations alone do not make fields
      {noOther, "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.filename().string() + (c.existingField ? " field" : " new") + " '" + c.password + "'");
    std::filesystem::remove(dir / "out.pdf");
    auto s = pdftest::signer(c.input, dir / "out.pdf");
    s.password = c.password;
    if (c.existingField) s.signatureFields = 0;
    if (*c.refusal) {
      expectFailure(s, c.refusal, dir.path());
    } else {
      s.sign();
      EXPECT_EQ(pdftest::pdfsigValidations(dir / "out.pdf", c.password),
                std::vector<std::string>{"Signature is Valid."});
    }
  }
}

TEST(PDFSignBadInputTest, BadPasswordsFilesPlacementAndTimestampServerFailWithoutOutput) {
  TempDir dir;
  writeText(dir / "in.pdf", pdftest::plainPdf(2));
  const auto in = dir / "in.pdf", enc = pdftest::encrypted(in, "secret");
  // A signature field written inside the form's array instead of on its own.
  writeText(dir / "direct.pdf",
            pdftest::buildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [<< /FT /Sig /T (Direct) "
                               "/Type /Annot /Subtype /Widget /Rect [0 0 100 50] /P 3 0 R >>] >> >>",
                               "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
                               "<< /Type /Page /Parent 2 0 R >>"}));
  const struct {
    std::filesystem::path input;
    const char* password;
    std::function<void(PDFSign&)> change;
    const char* message;
  } cases[] = {
      {enc, "wrong", {}, "password is incorrect"},
      {enc, "", {}, "password is incorrect"},
      {dir / "nothing-here.pdf", "", {}, "does not exist"},
      {enc, "secret", [](PDFSign& s) { s.signingCert.reset(); }, "certificate"},
      {in, "", [](PDFSign& s) { s.signatureWidgetPages = "2"; }, "No page with index 2"},
      {in, "", [](PDFSign& s) { s.signatureWidgetWidth = "0"; }, "width and a height"},
      {in, "", [](PDFSign& s) { s.signatureFields = 0; }, "no signature field"},
      {dir / "direct.pdf", "", [](PDFSign& s) { s.signatureFields = 0; }, "written inside another object"},
  };
  for (const auto& c : cases) {
    auto s = pdftest::signer(c.input, dir / "out.pdf");
    s.password = c.password;
    if (c.change) c.change(s);
    expectFailure(s, c.message, dir.path());
  }
  // Callers ask for a password by the error's kind, not by its words.
  const auto wrongPasswordKind = [&](const std::filesystem::path& input) {
    auto s = pdftest::signer(input, dir / "out.pdf");
    try {
      s.sign();
    } catch (const SecurePdfError& e) {
      return e.kind() == SecurePdfError::Kind::wrongPassword;
    }
    return false;
  };
  EXPECT_TRUE(wrongPasswordKind(enc));
  EXPECT_FALSE(wrongPasswordKind(dir / "nothing-here.pdf"));
  for (const auto& [input, locked] : {std::pair{enc, true}, std::pair{dir / "direct.pdf", false}}) {
    try {
      (void)penvora::verifySignatures(input.string());
      EXPECT_FALSE(locked);
    } catch (const penvora::VerificationError& e) {
      EXPECT_EQ(e.wrongPassword(), locked) << e.what();
    }
  }
  auto tsa = pdftest::signer(dir / "in.pdf", dir / "out.pdf");
  tsa.signatureProfile = PDFSignSignatureProfiles::pfBaselineT;
  tsa.timestampServer = "http://user:hunter2@127.0.0.1:9/tsa";
  const std::string m = testsupport::errorOf<SecurePdfError>([&] { tsa.sign(); });
  EXPECT_NE(m.find("could not be reached"), std::string::npos) << m;
  EXPECT_EQ(m.find("hunter2"), std::string::npos) << "credentials leaked into: " << m;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

TEST(PDFSignBadInputTest, ExistingOutputIsReplacedOnlyByACompleteFileAndOnlyWhenAllowed) {
  TempDir dir;
  writeText(dir / "in.pdf", pdftest::plainPdf());
  writeText(dir / "out.pdf", "previous result");
  auto s = pdftest::signer(dir / "in.pdf", dir / "out.pdf");
  expectFailure(s, "exists", dir.path());
  EXPECT_EQ(readText(dir / "out.pdf"), "previous result");

  s.overwrite = true;
  s.signatureWidgetPages = "7";  // fails after the output was opened
  expectFailure(s, "No page", dir.path());
  EXPECT_EQ(readText(dir / "out.pdf"), "previous result");

  s.signatureWidgetPages = "0";
  std::filesystem::permissions(dir / "out.pdf", std::filesystem::perms(0640));
  s.sign();
  EXPECT_EQ(pdftest::pdfsigValidations(dir / "out.pdf"), std::vector<std::string>{"Signature is Valid."});
  // The replaced file's readers are kept.
  EXPECT_EQ(std::filesystem::status(dir / "out.pdf").permissions(), std::filesystem::perms(0640));

  // A name as long as the file system allows: the temporary beside it must
  // not be longer.
  const auto longest = dir / (std::string(251, 'n') + ".pdf");
  auto named = pdftest::signer(dir / "in.pdf", longest);
  named.sign();
  EXPECT_EQ(pdftest::pdfsigValidations(longest), std::vector<std::string>{"Signature is Valid."});
}

TEST(CertificateTest, StoresThatDoNotOpen) {
  TempDir dir;
  writeText(dir / "garbage.p12", "not a pkcs12");
  EXPECT_THROW(Certificate(CertStoreTypes::cstPFXFile, (dir / "garbage.p12").string(), "pw", "*"), SecurePdfError);
  EXPECT_THROW(Certificate(CertStoreTypes::cstPFXFile, (dir / "missing.p12").string(), "pw", "*"), SecurePdfError);
  auto container = penvora::core::engine::ESS::defaultIdentity();
  ASSERT_TRUE(container);
  writeText(dir / "id.p12", std::string(container->begin(), container->end()));
  EXPECT_THROW(Certificate(CertStoreTypes::cstPFXFile, (dir / "id.p12").string(), "wrong", "*"), SecurePdfError);
  const std::string pw = penvora::core::engine::ESS::certificatePassword(std::nullopt);
  EXPECT_THROW(Certificate(CertStoreTypes::cstPFXFile, (dir / "id.p12").string(), pw, "CN=Somebody Else"),
               SecurePdfError);
  Certificate ok(CertStoreTypes::cstPFXFile, (dir / "id.p12").string(), pw, "*");
  EXPECT_EQ(ok.commonName(), "Penvora Default Test Signer");
  EXPECT_NE(ok.subject().find("CN=Penvora Default Test Signer"), std::string::npos);
  // The decoded identity is kept for the same container and password only.
  Certificate again(CertStoreTypes::cstPFXFile, (dir / "id.p12").string(), pw, "*");
  EXPECT_EQ(again.key(), ok.key());
  EXPECT_THROW(Certificate(CertStoreTypes::cstPFXFile, (dir / "id.p12").string(), "wrong", "*"), SecurePdfError);
  EXPECT_THROW(Certificate(CertStoreTypes::cstPFXFile, (dir / "id.p12").string(), pw, "CN=Somebody Else"),
               SecurePdfError);
}

}  // namespace
