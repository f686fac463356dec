-module(x690gen).
-export([dump/1]).
hex(B) -> lists:flatten([io_lib:format("~2.16.0B", [X]) || <<X>> <= B]).
dump(Variant) ->
  Opts = case Variant of "ber" -> [ber]; "der" -> [ber, der] end,
  ok = asn1ct:compile("X690", Opts ++ [{outdir, "x" ++ Variant}]),
  {module, _} = code:load_abs("x" ++ Variant ++ "/X690"),
  John = {'Name', "John", "P", "Smith"},
  Mary = {'Name', "Mary", "T", "Smith"},
  Ralph = {'ChildInformation', {'Name', "Ralph", "T", "Smith"}, "19571111"},
  Susan = {'ChildInformation', {'Name', "Susan", "B", "Jones"}, "19590717"},
  {ok, B} = 'X690':encode('PersonnelRecord', {'PersonnelRecord', John, "Director", 51, "19710917", Mary, [Ralph, Susan]}),
  io:format("PersonnelRecord smith ~s ~s~n", [Variant, hex(B)]).
