// Placeholder until list ordering lands.
namespace tavimo {}
