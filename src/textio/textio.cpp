// STUB: replaced by the text forms.
#include "textio/textio.hpp"
#include <stdexcept>
namespace quolin::textio {
namespace { [[noreturn]] void missing() { throw std::logic_error("text forms not built yet"); } }
// Since missing() is [[noreturn]], a body with a return type needs no return statement; the
// std::logic_error leaves the call instead.
std::string integer_item(int_t) { missing(); }
std::string real_item(real_t) { missing(); }
std::string list_record(std::initializer_list<Item>) { missing(); }
std::string number_text(int_t) { missing(); }
std::string number_text(real_t) { missing(); }
std::string fixed_field(real_t, int, int) { missing(); }
char digit_field(int_t) { missing(); }
std::string progress_message(real_t, real_t, real_t) { missing(); }
// Throws before the stream is touched, so not even the line end is written.
void write_record(std::ostream&, std::string_view) { missing(); }
void write_console_line(std::ostream&, std::string_view) { missing(); }
void write_progress(std::ostream&, real_t, real_t, real_t) { missing(); }
// Must stay above the constructor and destructor: both can destroy the unique_ptr, which needs a
// complete State to delete.
struct ListReader::State {};
// Throws on every call, so no ListReader gets constructed and its destructor body never runs.
ListReader::ListReader(const std::string&) { missing(); }
ListReader::~ListReader() = default;
char ListReader::read_a1() { missing(); }
void ListReader::read(std::initializer_list<ReadTarget>) { missing(); }
bool ListReader::read_or_end(std::initializer_list<ReadTarget>) { missing(); }
const std::string& ListReader::file_name() const { missing(); }
}  // namespace quolin::textio
