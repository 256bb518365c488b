/*
 * Gives tests two views of a PDF: the output and exit code of shell tools run on a written file,
 * and the operators of a page's content stream still in memory. Callers assemble a command line
 * from quoted arguments and pass it to the runner, which the tool check also uses. Both content
 * readers rely on one convention, a text per line starting with BT, so a change in how pages write
 * text affects both.
 */
#include "pdf_test_support.hpp"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "util/utf8.hpp"

namespace quittel::pdf::test {

CommandOutput run(const std::string& commandLine) {
  CommandOutput result;
  // The redirection is appended as text, so in a list or pipeline it covers only the last command.
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // An exit code exists only after a normal exit; a shell ended by a signal gives -1, as a failed
  // popen does.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool toolAvailable(const std::string& tool) { return run("command -v " + tool + " >/dev/null").status == 0; }

std::string quote(const std::string& argument) {
  std::string out = "'";
  for (const char c : argument) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and reopens: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::filesystem::path artifactDirectory(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(QUITTEL_BINARY_DIR) / "artifacts" / "pdf" / name;
  // Deletes what an earlier call with the same name left, so tests that keep files need distinct
  // names.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write surfaces here; the destructor would swallow it.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<DrawnText> drawnTexts(const PdfDocument&, const Page& page, const std::vector<const Font*>& fonts) {
  static const std::regex textOp(
      R"(BT /F(\d+) ([-\d.]+) Tf ([-\d.]+) ([-\d.]+) ([-\d.]+) rg ([-\d.]+) ([-\d.]+) Td <([0-9A-F]*)> Tj ET)");
  std::vector<DrawnText> out;
  std::istringstream lines(page.content());
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, textOp)) continue;
    DrawnText t;
    t.font = std::stoi(m[1]);
    t.size = std::stod(m[2]);
    t.color = {std::stod(m[3]), std::stod(m[4]), std::stod(m[5])};
    t.x = std::stod(m[6]);
    t.y = std::stod(m[7]);
    const std::string hex = m[8];
    // Resource numbers start at 1, so /F1 is fonts[0]; at() throws when no font was passed for the
    // number.
    const Font& font = *fonts.at(static_cast<std::size_t>(t.font - 1));
    // Four hex digits make one glyph id: 00410042 yields 0x0041 and 0x0042.
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
      utf8::append(t.text, font.characterOf(static_cast<std::uint16_t>(std::stoi(hex.substr(i, 4), nullptr, 16))));
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> graphicsLines(const Page& page) {
  std::vector<std::string> out;
  std::istringstream lines(page.content());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("BT ", 0) != 0) out.push_back(line);
  }
  return out;
}

std::string inflate(std::string_view data) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  std::array<char, 16384> buffer{};
  int rc = Z_OK;
  // Each pass refills the same buffer and keeps only the bytes produced. Truncated input ends the
  // loop with a code other than Z_STREAM_END and throws below, after the stream is released.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    rc = ::inflate(&z, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - z.avail_out);
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("inflate");
  return out;
}

}  // namespace quittel::pdf::test
