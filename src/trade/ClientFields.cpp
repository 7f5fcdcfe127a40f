#include "trade/ClientFields.h"

#include "store/Names.h"

namespace trade {

void copyClientFields(const store::Table& from, store::Table& to, const store::Table& client) {
  for (int i = 0; i < client.fieldCount(); ++i) {
    const std::string& name = client.fieldDef(i).name;
    // The discount belongs to the client alone; no document carries one.
    if (store::sameName(name, "DiscRatio")) continue;
    if (from.findField(name) < 0 || to.findField(name) < 0) continue;
    to.setValue(name, from.value(name));
  }
}

void editOrAppendClient(store::Table& clients, const std::string& code) {
  if (clients.locate("I_CODE", {code}))
    clients.edit();
  else
    clients.append();
}

}  // namespace trade
