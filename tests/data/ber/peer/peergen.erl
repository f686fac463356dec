-module(peergen).
-export([main/0, dump/1, values/0]).

hex(B) -> lists:flatten([io_lib:format("~2.16.0B", [X]) || <<X>> <= B]).

values() ->
  John = {'Name', "John", "P", "Smith"},
  Mary = {'Name', "Mary", "T", "Smith"},
  Ralph = {'ChildInformation', {'Name', "Ralph", "T", "Smith"}, "19571111"},
  Susan = {'ChildInformation', {'Name', "Susan", "B", "Jones"}, "19590717"},
  Long = list_to_binary([X rem 256 || X <- lists:seq(1, 300)]),
  [
   {'PersonnelRecord', "smith", {'PersonnelRecord', John, "Director", 51, "19710917", Mary, [Ralph, Susan]}},
   {'PersonnelRecord', "nochildren", {'PersonnelRecord', John, "Director", 51, "19710917", Mary, []}},
   {'Int', "0", 0}, {'Int', "127", 127}, {'Int', "128", 128}, {'Int', "m128", -128}, {'Int', "m129", -129},
   {'Int', "256", 256}, {'Int', "big", 16#123456789ABCDEF0123}, {'Int', "mbig", -16#8000000000000000},
   {'Bool', "true", true}, {'Bool', "false", false},
   {'Nul', "null", 'NULL'},
   {'Color', "red", red}, {'Color', "blue", blue}, {'Color', "big", big},
   {'Flags', "ac", [a, c]}, {'Flags', "none", []}, {'Flags', "k", [k]}, {'Flags', "h", [h]},
   {'Bits', "b101", <<1:1, 0:1, 1:1>>}, {'Bits', "empty", <<>>}, {'Bits', "x0A3B5F291CD", <<16#0A3B5F291CD:44>>},
   {'Octets', "empty", <<>>}, {'Octets', "abc", <<"abc">>}, {'Octets', "long300", Long},
   {'Ia5', "smith", "Smith"}, {'Utf8', "grus", <<"gr", 16#c3, 16#bc, 16#c3, 16#9f, " ", 16#e2, 16#82, 16#ac>>},
   {'Bmp', "euro", [{0,0,0,$a}, {0,0,16#20,16#AC}]}, {'Univ', "clef", [{0,0,0,$a}, {0,1,16#D1,16#1E}]},
   {'Printable', "hello", "Hello World"}, {'Numeric', "digits", "123 456"},
   {'Oid', "rsa", {1, 2, 840, 113549, 1, 1, 11}}, {'Oid', "x2100", {2, 100, 3}}, {'Oid', "big", {2, 999, 16#FFFFFFFFFFFF}},
   {'Roid', "x8571", {8571, 3, 2}},
   {'Gen', "t1", "19851106210627.3Z"}, {'Utc', "t1", "910506234540Z"},
   {'Pair', "ab", {'Pair', 1, 2}},
   {'Bag', "two", [<<2>>, <<1, 16#FF>>]}, {'Bag', "three", [<<"b">>, <<"a">>, <<"ab">>]},
   {'Ints', "three", [3, 1, 2]}, {'Ints', "empty", []},
   {'Pick', "p", {p, 'NULL'}}, {'Pick', "n", {n, 7}}, {'Pick', "s", {s, "hi"}},
   {'Holder', "p", {'Holder', {p, 'NULL'}, 'NULL'}}, {'Holder', "q", {'Holder', {q, 'NULL'}, 'NULL'}},
   {'Wrapped', "n", {n, 7}},
   {'Defaults', "alldefault", {'Defaults', 5, true, [a, c], green}},
   {'Defaults', "nondefault", {'Defaults', 6, false, [b], red}},
   {'Ext2', "root", {'Ext2', 1, asn1_NOVALUE, 'NULL'}},
   {'Ext', "all", {'Ext', 1, true, 9, "x", 'NULL'}},
   {'BigTags', "v", {'BigTags', 300, true, 'NULL', 'NULL', 'NULL'}},
   {'Explicit', "5", 5}, {'Layered', "5", 5},
   {'Mixed', "v", {'Mixed', 'NULL', -1, <<"o">>, false, "s"}}
  ].

main() ->
  ok = asn1ct:compile("Peer", [ber, {outdir, "ber"}]),
  ok = asn1ct:compile("Peer", [ber, der, {outdir, "der"}]).

dump(Variant) ->
  {module, _} = code:load_abs(Variant ++ "/Peer"),
  lists:foreach(fun({T, N, V}) ->
      {ok, B} = 'Peer':encode(T, V),
      io:format("~s ~s ~s ~s~n", [T, N, Variant, hex(B)]) end, values()).
