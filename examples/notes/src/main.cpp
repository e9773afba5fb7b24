// Notes: the entry point. The context comes from the usual parts; the commands from Notebook.
#include <memory>

#include "dremin/app.hpp"
#include "dremin/context_builder.hpp"
#include "dremin/runtime.hpp"
#include "notebook.hpp"
// Made at build time from page/ and capabilities/.
#include "notes/generated/asset_bundle.hpp"
#include "notes/generated/page_permissions.hpp"

int main() {
  dremin::set_current_thread_name("main");
  auto context = dremin::ContextBuilder{"Notes", APP_VERSION, "vn.example.notes"}
                     .window(dremin::ContextBuilder::app_window("main", "Notes"))
                     .assets(notes::generated::make_asset_bundle())
                     .permissions(notes::generated::make_page_permissions())
                     .global_interface()
                     .build();
  if (!context) dremin::fatal("cannot build the notes context: " + context.error().message);

  auto builder = dremin::Builder::with_defaults();
  builder.development(APP_DEVELOPMENT != 0);
  notes::Notebook::add_commands(builder, std::make_shared<notes::Notebook>());
  const dremin::Error error = std::move(builder).run(std::move(*context));
  dremin::fatal("error while running the notes application: " + error.message);
}
