%% The peer's side of tests/data/jer (gen.sh): the JER that Erlang's asn1
%% writes for the benchmark messages and for the values below (types of
%% Kinds.asn), and whether it reads our own texts (ours-*.jer,
%% ours-kinds.txt) back to the same DER. Any difference, or a text of ours
%% that it cannot read, makes run/2 return 1.
-module(kinds).
-export([run/2]).

values() -> [
  {"choice-int", 'Choice', {i, -5}},
  {"choice-string", 'Choice', {s, <<"say \"hi\"\n/">>}},
  {"choice-null", 'Choice', {n, 'NULL'}},
  {"choice-list", 'Choice', {l, [1, -2, 300]}},
  {"choice-addition", 'Choice', {x, "ext"}},
  {"choice-bool", 'Choice', {b, false}},
  {"strings", 'Strings', {'Strings', <<"caf", 195, 169, " ", 226, 130, 172>>, "ia5 \\ \"", "Printable (1)", "vis", "123 45", asn1_NOVALUE}},
  {"strings-no-bmp", 'Strings', {'Strings', <<>>, "", "", "", "", asn1_NOVALUE}},
  {"bits", 'Bits', {'Bits', <<2#1011:4>>, <<16#A5F:12>>, [a, b], <<>>}},
  {"bits-long", 'Bits', {'Bits', <<16#ABCDEF:24, 2#1:1>>, <<0:12>>, asn1_NOVALUE, <<2#01:2>>}},
  {"octets", 'Octets', {'Octets', <<1, 2, 255>>, <<0, 1>>, <<>>}},
  {"colour", 'Colour', green},
  {"colour-first", 'Colour', red},
  {"colour-addition", 'Colour', violet},
  {"times", 'Times', {'Times', "20240229120000.5Z", "991231235959Z"}},
  {"oids", 'Oids', {'Oids', {1, 2, 840, 113549, 1}, {5, 6, 70000}}},
  {"names", 'Names', ["b", "a", "ab"]},
  {"names-empty", 'Names', []},
  {"ext", 'Ext', {'Ext', 1, asn1_NOVALUE, 7, asn1_NOVALUE}},
  {"ext-all", 'Ext', {'Ext', -1, true, 0, "d"}},
  {"defaults", 'Defaults', {'Defaults', 3, true, "c"}},
  {"defaults-set", 'Defaults', {'Defaults', 4, false, ""}},
  {"nested", 'Nested', {'Nested', 123456789012345678901234567890,
                        [{'Item', "one", blue, true}, {'Item', "two", asn1_NOVALUE, false}],
                        {l, []}, {'Nested_set', 9, ["z"]}}}].

run(Here, Bench) ->
  Lines = [run(Name, Type, V) || {Name, Type, V} <- values()],
  ok = file:write_file(Here ++ "/peer-kinds.txt", [[N, $\t, atom_to_list(T), $\t, hex(D), $\t, J, $\n] || {N, T, D, J} <- Lines]),
  Ours = ours(Here ++ "/ours-kinds.txt"),
  Kinds = [back(N, T, D, maps:get(N, Ours, missing)) || {N, T, D, _} <- Lines],
  Messages = [message(Here, Bench, Name, Ber, DerM, Jer, Type)
              || {Name, Ber, DerM, Jer, Type} <- [{"personnel", 'Personnel-ber', 'Personnel-der', 'Personnel-jer', 'PersonnelRecord'},
                                                  {"traffic", 'Traffic-ber', 'Traffic-der', 'Traffic-jer', 'TrafficReport'}]],
  case lists:all(fun(R) -> R end, Kinds ++ Messages) of
    true -> io:format("all texts of ours read back to the same DER~n"), 0;
    false -> io:format("SOME TEXTS DIFFER~n"), 1
  end.

run(Name, Type, V) ->
  {ok, Der} = 'Kinds-der':encode(Type, V),
  {ok, Json} = 'Kinds-jer':encode(Type, V),
  {Name, Type, iolist_to_binary(Der), iolist_to_binary(Json)}.

%% Our text of each value, read by the peer and written in DER again.
back(Name, _, _, missing) -> io:format("~s: no text of ours~n", [Name]), false;
back(Name, Type, Der, Ours) ->
  Again = case catch 'Kinds-jer':decode(Type, Ours) of
            {ok, V} -> case catch 'Kinds-der':encode(Type, V) of {ok, D} -> iolist_to_binary(D); E -> E end;
            E -> E
          end,
  report(Name, Again =:= Der, Again).

message(Here, Bench, Name, Ber, DerM, Jer, Type) ->
  {ok, Der} = file:read_file(Bench ++ "/" ++ Name ++ ".der"),
  {ok, V} = Ber:decode(Type, Der),
  {ok, Json} = Jer:encode(Type, V),
  ok = file:write_file(Here ++ "/peer-" ++ Name ++ ".jer", Json),
  {ok, Ours} = file:read_file(Here ++ "/ours-" ++ Name ++ ".jer"),
  Again = case catch Jer:decode(Type, Ours) of
            {ok, Back} -> case catch DerM:encode(Type, Back) of {ok, D} -> iolist_to_binary(D); E -> E end;
            E -> E
          end,
  report(Name, Again =:= Der, Again).

report(Name, true, _) -> io:format("~s: ours read back by the peer: the same DER~n", [Name]), true;
report(Name, false, Got) -> io:format("~s: ours read back by the peer: A DIFFERENT RESULT ~P~n", [Name, Got, 12]), false.

%% ours-kinds.txt: one "name<TAB>text" a line.
ours(File) ->
  {ok, B} = file:read_file(File),
  maps:from_list([{binary_to_list(K), V} || L <- binary:split(B, <<"\n">>, [global]), L =/= <<>>,
                                          [K, V] <- [binary:split(L, <<"\t">>)]]).

hex(B) -> [io_lib:format("~2.16.0B", [X]) || <<X>> <= B].
