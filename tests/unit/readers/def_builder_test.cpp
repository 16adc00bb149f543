/*
 * Checks the builder that fills a DefFile for both DEF readers. Records go in through
 * add_component, add_pin and either add_net or the begin_net/end_net pair, and finish() hands over
 * the model, which is then read by index or by name. A net's connections and route are reached
 * through the model, with connections_of and route_of. Some tests also go through parse_def_text,
 * so that parsed text is held to the same results as direct calls.
 */
#include "readers/def_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/def_parser.h"

namespace tavrin {
namespace {

TEST(DefBuilderTest, ANameGivenAgainKeepsItsFirstPositionAndTheLaterRecord) {
  DefBuilder b;
  // u1 takes index 0 and u2 index 1; the third call replaces the record at 0. Order follows the
  // first mention, contents the last.
  b.add_component({.inst_name = "u1", .cell_type = "INVX1", .x = 1, .y = 2});
  b.add_component({.inst_name = "u2", .cell_type = "BUFX1"});
  b.add_component({.inst_name = "u1", .cell_type = "DFFX1", .x = 5, .y = 6});
  b.add_pin({.name = "p", .net = "n1"});
  b.add_pin({.name = "p", .net = "n2"});
  const DefFile d = b.finish();
  ASSERT_EQ(d.components.size(), 2u);
  EXPECT_EQ(d.components[0].inst_name, "u1");
  EXPECT_EQ(d.components[0].cell_type, "DFFX1");
  EXPECT_EQ(d.components[0].x, 5);
  EXPECT_EQ(d.components[1].inst_name, "u2");
  ASSERT_EQ(d.pins.size(), 1u);
  EXPECT_EQ(d.pins.find("p")->net, "n2");
}

TEST(DefBuilderTest, NetsKeepTheirConnectionsAndSegmentsInOrder) {
  DefBuilder b;
  b.begin_net("a");
  // An empty instance marks a connection to a pin of the design itself, which is_pin() reports.
  b.add_connection({}, "pin_a");
  b.add_connection("u1", "A");
  b.add_segment({.layer = "M1", .p1 = {0, 0}, .p2 = {10, 0}});
  b.end_net();
  const std::vector<ConnectionText> conns = {{.inst = "u2", .pin = "Y"}};
  b.add_net("b", conns, {});
  b.begin_net("a");  // again: replaces the first record
  b.add_connection("u3", "B");
  b.end_net();
  const DefFile d = b.finish();
  ASSERT_EQ(d.nets.size(), 2u);
  const Net& a = d.nets[0];
  EXPECT_EQ(a.name, "a");
  // One and not three: pin_a and u1/A of the replaced record must not carry over, nor may its M1
  // segment.
  ASSERT_EQ(d.connections_of(a).size(), 1u);
  EXPECT_EQ(d.connections_of(a)[0], (Connection{.inst = "u3", .pin = "B"}));
  EXPECT_TRUE(d.route_of(a).empty());
  ASSERT_EQ(d.connections_of(d.nets[1]).size(), 1u);
  EXPECT_EQ(d.connections_of(d.nets[1])[0].inst, "u2");
}

TEST(DefBuilderTest, CopiedNamesLiveAsLongAsTheModel) {
  DefBuilder b;
  std::string name = "u_copied";
  // The returned view refers to the builder's own copy. A plain view of name would see other bytes
  // after the assign below.
  const std::string_view copy = b.copy_name(name);
  name.assign("overwritten");
  b.add_component({.inst_name = copy, .cell_type = b.copy_name("INVX1")});
  DefFile built = b.finish();
  const DefFile d = std::move(built);  // the names move with the model
  // Looking up by name after the move needs the name index to have survived it as well as the
  // text.
  ASSERT_NE(d.components.find("u_copied"), nullptr);
  EXPECT_EQ(d.components.find("u_copied")->cell_type, "INVX1");
}

// Names are kept with their length before them, in one byte or, from 255 bytes on, in
// four more: every length reads back whole, also across the builder's blocks, and from
// both readers.
TEST(DefBuilderTest, NamesOfAnyLengthReadBack) {
  DefBuilder b;
  std::vector<std::string> names;
  // 254 and 255 lie on either side of the change of length form, and the 3 after 70000 checks that
  // a short name still goes in behind a very long one. names.size() is the index, so the fill
  // letters run from a to h and no two names are alike.
  for (const std::size_t n : {1, 2, 254, 255, 256, 5000, 70000, 3})
    names.push_back(std::string(n, static_cast<char>('a' + names.size())));
  std::string def =
      "DESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( 1 1 ) ;\n"
      "COMPONENTS 8 ;\n";
  for (const std::string& name : names) {
    b.add_component({.inst_name = name, .cell_type = name, .orient = name});
    b.begin_net(name);
    b.add_connection(name, name);
    b.add_segment({.layer = name});
    b.end_net();
    def += "- " + name + " " + name + " + PLACED ( 0 0 ) " + name + " ;\n";
  }
  def += "END COMPONENTS\nEND DESIGN\n";
  const DefFile d = b.finish();
  ASSERT_EQ(d.components.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].size());
    const Component& c = d.components[i];
    EXPECT_EQ(c.inst_name, names[i]);
    EXPECT_EQ(c.cell_type.size(), names[i].size());
    EXPECT_EQ(std::string_view(c.orient), names[i]);
    EXPECT_EQ(d.connections_of(d.nets[i])[0],
              (Connection{.inst = c.inst_name, .pin = c.cell_type}));
    EXPECT_EQ(d.route_of(d.nets[i])[0].layer, names[i]);
  }
  for (const Syntax syntax : {Syntax::subset, Syntax::full}) {
    const DefFile read = parse_def_text(def, "t.def", syntax);
    ASSERT_EQ(read.components.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(read.components[i].orient, names[i]);
  }
  // The names of records written in code, and of a record that gives none.
  const Connection pin{.inst = "", .pin = "p_in"};
  EXPECT_TRUE(pin.is_pin());
  EXPECT_EQ(pin.pin, "p_in");
  // A component that gives no orientation reads as N, not as an empty name.
  EXPECT_EQ(Component{}.orient, "N");
  EXPECT_TRUE(Component{}.inst_name.empty());
}

// Both readers build through the builder: the same records read in either syntax give
// the same model.
TEST(DefBuilderTest, BothSyntaxesBuildTheSameModelFromSubsetText) {
  // The text keeps to forms that both syntaxes read alike: dashes in column one, PLACED directly
  // after the cell type, and DIRECTION directly after NET.
  const std::string text =
      "DESIGN top ;\nUNITS DISTANCE MICRONS 1000 ;\nDIEAREA ( 0 0 ) ( 100 200 ) ;\n"
      "COMPONENTS 2 ;\n- u1 INVX1 + PLACED ( 1 2 ) N ;\n- u2 DFFX1 + PLACED ( 3 4 ) FS "
      ";\n"
      "END COMPONENTS\nPINS 1 ;\n- a_in + NET n1 + DIRECTION INPUT + PLACED ( 0 5 ) N ;\n"
      "END PINS\nNETS 1 ;\n- n1 ( PIN a_in ) ( u1 A )\n  + ROUTED M1 ( 0 5 ) ( 1 5 ) ;\n"
      "END NETS\nEND DESIGN\n";
  const DefFile sub = parse_def_text(text, "t.def", Syntax::subset);
  const DefFile full = parse_def_text(text, "t.def", Syntax::full);
  for (const DefFile* d : {&sub, &full}) {
    EXPECT_EQ(d->design_name, "top");
    EXPECT_EQ(d->units, 1000);
    EXPECT_EQ(d->die_area, (DieArea{0, 0, 100, 200}));
    ASSERT_EQ(d->components.size(), 2u);
    EXPECT_EQ(d->components[1].orient, "FS");
    ASSERT_EQ(d->pins.size(), 1u);
    EXPECT_EQ(d->pins[0].position, (DefPoint{0, 5}));
    ASSERT_EQ(d->nets.size(), 1u);
    EXPECT_EQ(d->connections_of(d->nets[0]).size(), 2u);
    ASSERT_EQ(d->route_of(d->nets[0]).size(), 1u);
    EXPECT_EQ(d->route_of(d->nets[0])[0].p2, (DefPoint{1, 5}));
  }
}

}  // namespace
}  // namespace tavrin
