// The input is a dictation settings file, read as the program reads it: the
// speech model source that BRINMARSH_VOICE_MODEL_SOURCE names (the model
// catalogue), and the Voice preferences file in the local data folder (XDG
// folders set to a scratch folder). Checks: a source keeps the catalogue's
// models in their order, each known digest 64 lower-case hex digits; loaded
// preferences always validate, and preferences that read and validate write
// text that reads back the same.
#include <cstdlib>

#include "features/dictation/model.h"
#include "features/dictation/preferences.h"
#include "fuzz_support.h"

using namespace vantoril;
using namespace vantoril::dictation;
using fuzz::check;

namespace {

bool lower_hex64(const std::string& text) {
    return text.size() == 64 &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::vector<std::string> names(const std::vector<ModelFile>& files) {
    std::vector<std::string> out;
    for (const ModelFile& f : files) out.push_back(f.name);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path root = fuzz::scratch_folder() / "voice";
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("BRINMARSH_VOICE_MODEL_SOURCE", (root / "source.json").c_str(), 1);
        auto directory = resolve_dictation_directory();
        check(directory.ok(), "the dictation folder resolves");
        return root;
    }();
    static const ModelSource built_in = built_in_model_source();
    const std::string_view bytes = fuzz::as_text(data, size);

    fuzz::write_file(folder / "source.json", bytes);
    if (auto source = current_model_source()) {
        check(names(source->whisper) == names(built_in.whisper) && names(source->streaming) == names(built_in.streaming),
              "the catalogue keeps its models in order");
        for (const auto* list : {&source->whisper, &source->streaming})
            for (const ModelFile& m : *list)
                check(!m.digest || lower_hex64(*m.digest), "a known digest is 64 lower-case hex digits");
        check(find_whisper_model(*source, "base").ok(), "the base model is in the catalogue");
    }

    fuzz::write_file(*resolve_dictation_directory() / "settings.json", bytes);
    check(validate_voice_preferences(load_voice_preferences()).ok(), "loaded preferences validate");
    if (auto read = read_voice_preferences_json(bytes); read && validate_voice_preferences(*read)) {
        auto again = read_voice_preferences_json(write_voice_preferences_json(*read));
        check(again.ok() && *again == *read, "preferences write back the same");
    }
    return 0;
}
