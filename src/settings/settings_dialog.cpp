// Placeholder until the options window lands.
namespace tavimo {}
